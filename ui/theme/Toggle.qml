// An on/off switch: a pill that turns accent when on, its knob sliding across.
import QtQuick
import Vexo.Theme

Item {
    id: root

    property bool checked: false

    signal toggled(bool on)

    implicitWidth: 46
    implicitHeight: 28
    opacity: enabled ? 1 : 0.45
    activeFocusOnTab: true

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: root.toggled(!root.checked)
    Keys.onSpacePressed: root.toggled(!root.checked)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.checked ? Theme.accent : Theme.raisedSurface
        border.width: root.checked ? 0 : 1
        border.color: Theme.line
        Behavior on color {
            enabled: !Theme.reducedMotion
            ColorAnimation {
                duration: Theme.quickDuration
            }
        }
    }
    Rectangle {
        width: 22
        height: 22
        radius: 11
        y: 3
        x: root.checked ? root.width - width - 3 : 3
        color: root.checked ? Theme.onAccent : Theme.secondaryInk
        Behavior on x {
            enabled: !Theme.reducedMotion
            NumberAnimation {
                duration: Theme.quickDuration
                easing: Theme.ease
            }
        }
    }
    TapHandler {
        onTapped: root.toggled(!root.checked)
    }
}
