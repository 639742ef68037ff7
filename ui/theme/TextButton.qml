// A button that is only its text (15, weight 600, accent), led by `icon` when given, with the
// theme's overlays; a press tints it with the accent.
import QtQuick
import Vexo.Theme

Pressable {
    id: root

    property string text
    property color color: Theme.accent
    property real size: 15
    property string icon

    implicitWidth: content.implicitWidth + 20
    implicitHeight: 36
    opacity: enabled ? 1 : 0.45

    Accessible.name: text

    PressFill {
        radius: 10
        pressColor: Theme.accentTint
        pressed: root.pressed
        hovered: root.hovered && root.enabled
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        VexoIcon {
            visible: root.icon !== ""
            anchors.verticalCenter: parent.verticalCenter
            glyph: root.icon
            size: root.size + 3
            color: root.color
        }
        VexoText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            size: root.size
            weight: 600
            color: root.color
        }
    }
}
