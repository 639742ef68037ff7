// An item of a VexoMenu: 14.5 in ink, semi-bold when `current`, on the theme's overlays.
import QtQuick
import QtQuick.Controls.Basic
import Vexo.Theme

MenuItem {
    id: root

    property bool current: false

    implicitHeight: 38
    leftPadding: 14
    rightPadding: 14

    contentItem: VexoText {
        text: root.text
        size: 14.5
        weight: root.current ? 600 : 400
        color: root.enabled ? Theme.ink : Theme.faintInk
        verticalAlignment: Text.AlignVCenter
    }
    indicator: null
    arrow: null
    background: Rectangle {
        radius: 8
        color: root.down ? Theme.pressed : (root.highlighted || root.hovered ? Theme.hover : "transparent")
    }
}
