// The theme's tooltip: 13 ink on the raised surface, radius 8.
import QtQuick
import QtQuick.Controls.Basic as Basic
import Vexo.Theme

Basic.ToolTip {
    id: tip

    delay: 500
    contentItem: VexoText {
        text: tip.text
        size: 13
    }
    background: Rectangle {
        color: Theme.raisedSurface
        radius: 8
    }
}
