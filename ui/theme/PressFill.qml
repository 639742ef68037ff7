// The overlay of anything pressable: the press colour while pressed, the hover colour while
// hovered. It fills its parent; set `radius` to the parent's.
import QtQuick
import Vexo.Theme

Rectangle {
    property bool pressed: false
    property bool hovered: false

    anchors.fill: parent
    color: pressed ? Theme.pressed : (hovered ? Theme.hover : "transparent")
}
