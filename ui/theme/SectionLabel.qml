// The heading above a Group: 13, weight 600, secondary ink; 24 above, 10 below, 4 aside.
import QtQuick
import Vexo.Theme

Item {
    id: root

    property string text

    implicitWidth: label.implicitWidth + 8
    implicitHeight: 24 + label.implicitHeight + 10

    VexoText {
        id: label
        x: 4
        y: 24
        width: root.width - 8
        text: root.text
        size: 13
        weight: 600
        color: Theme.secondaryInk
        elide: Text.ElideRight
    }
}
