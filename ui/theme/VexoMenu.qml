// The theme's menu: VexoMenuItems on a raised card (surface, hairline border, radius 12) that
// keeps 8 from the window's edges.
import QtQuick
import QtQuick.Controls.Basic
import Vexo.Theme

Menu {
    id: root

    margins: 8
    padding: 6

    background: Rectangle {
        objectName: "menu-card"
        implicitWidth: 180
        color: Theme.surface
        radius: 12
        border.width: 1
        border.color: Theme.line
    }
}
