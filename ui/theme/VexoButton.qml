// The full-width button of the screens: filled (accent) or outlined (surface). Disabled when
// `enabled` is false: drawn pale, no press feedback. Emits `clicked` on a click, a tap or the
// activate keys; shrinks to 0.97 while pressed.
import QtQuick
import Vexo.Theme

Pressable {
    id: root

    property string text
    property bool filled: true
    readonly property bool down: pressed && enabled  // no press feedback while disabled

    implicitWidth: Math.max(label.implicitWidth + 48, 320)
    implicitHeight: 54
    scale: down ? 0.97 : 1

    Accessible.name: text

    Behavior on scale {
        enabled: !Theme.reducedMotion
        NumberAnimation {
            duration: Theme.quickDuration
            easing: Theme.ease
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: root.filled ? (root.enabled ? Theme.accent : Theme.accentDisabled) : Theme.surface
        border.width: root.filled ? 0 : 1
        border.color: Theme.line

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: root.down ? (root.filled ? Theme.accentPressed : Theme.outlinePressed) : (root.hovered ? Theme.hover : "transparent")
        }
    }

    VexoText {
        id: label
        anchors.centerIn: parent
        text: root.text
        size: 16
        weight: 600
        color: root.filled ? (root.enabled ? Theme.onAccent : Theme.onAccentDisabled) : (root.enabled ? Theme.ink : Theme.faintInk)
    }
}
