// A dot of 10 in a square of 22. With `pulse`, a halo swells out of it and fades, every 1.4 s,
// while motion is allowed; a change of colour takes 260 ms.
import QtQuick
import Vexo.Theme

Item {
    id: root

    property color color: Theme.accent
    property bool pulse: false
    property real progress
    readonly property bool pulsing: pulseAnimation.running

    implicitWidth: 22
    implicitHeight: 22

    Behavior on color {
        enabled: !Theme.reducedMotion
        ColorAnimation {
            duration: Theme.switchDuration
            easing: Theme.ease
        }
    }

    NumberAnimation on progress {
        id: pulseAnimation
        from: 0
        to: 1
        duration: 1400
        loops: Animation.Infinite
        running: root.pulse && !Theme.reducedMotion
        onRunningChanged: {
            if (!running)
                root.progress = 0;
        }
    }

    Rectangle {
        readonly property real e: Theme.eased(root.progress)
        anchors.centerIn: parent
        width: 10
        height: 10
        radius: 5
        color: root.color
        visible: root.pulse
        scale: 1 + 1.6 * e
        opacity: 0.6 * (1 - e)
    }

    Rectangle {
        anchors.centerIn: parent
        width: 10
        height: 10
        radius: 5
        color: root.color
    }
}
