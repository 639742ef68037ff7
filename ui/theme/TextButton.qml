// A button that is only its text (15, weight 600, accent), with the theme's overlays.
import QtQuick
import Vexo.Theme

Pressable {
    id: root

    property string text
    property color color: Theme.accent
    property real size: 15

    implicitWidth: label.implicitWidth + 20
    implicitHeight: 36
    opacity: enabled ? 1 : 0.45

    Accessible.name: text

    PressFill {
        radius: 10
        pressed: root.pressed
        hovered: root.hovered && root.enabled
    }
    VexoText {
        id: label
        anchors.centerIn: parent
        text: root.text
        size: root.size
        weight: 600
        color: root.color
    }
}
