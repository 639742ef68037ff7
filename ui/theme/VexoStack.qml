// The navigator of pushed pages. A pushed page fades in and slides from 5 % of its width to the
// right while the page below stays still; a popped page leaves the same way backwards. Under
// reduced motion pages change at once.
import QtQuick
import QtQuick.Controls.Basic
import Vexo.Theme

StackView {
    id: stack

    readonly property int duration: 300

    property Transition enter: Transition {
        ParallelAnimation {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: stack.duration
                easing: Theme.ease
            }
            NumberAnimation {
                property: "x"
                from: stack.width * 0.05
                to: 0
                duration: stack.duration
                easing: Theme.ease
            }
        }
    }
    property Transition leave: Transition {
        ParallelAnimation {
            NumberAnimation {
                property: "opacity"
                from: 1
                to: 0
                duration: stack.duration
                easing: Theme.ease
            }
            NumberAnimation {
                property: "x"
                from: 0
                to: stack.width * 0.05
                duration: stack.duration
                easing: Theme.ease
            }
        }
    }
    // Keeps the page below shown until the new page covers it.
    property Transition stay: Transition {
        PauseAnimation {
            duration: stack.duration
        }
    }
    property Transition still: Transition {}

    pushEnter: Theme.reducedMotion ? null : enter
    pushExit: Theme.reducedMotion ? null : stay
    popEnter: still
    popExit: Theme.reducedMotion ? null : leave
    replaceEnter: Theme.reducedMotion ? null : enter
    replaceExit: Theme.reducedMotion ? null : stay
}
