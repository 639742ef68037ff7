// A remark with an icon: the icon (16) sits on the first line, the text (13, line height 1.4)
// wraps in the rest of the width. Both in `color`.
import QtQuick
import Vexo.Theme

Item {
    id: root

    property string text
    property string icon: Icons.info
    property color color: Theme.secondaryInk

    implicitWidth: 16 + 8 + body.implicitWidth
    implicitHeight: Math.max(17, body.implicitHeight)

    VexoIcon {
        id: glyph
        y: 1
        glyph: root.icon
        size: 16
        color: root.color
    }

    VexoText {
        id: body
        x: 16 + 8
        width: root.width - x
        text: root.text
        size: 13
        lineHeight: 1.4
        color: root.color
        wrapMode: Text.Wrap
    }
}
