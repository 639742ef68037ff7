// The overlay of anything pressable: the press colour while pressed, the hover colour while
// hovered. It fills its parent; set `radius` to the parent's, `pressColor` where the press differs.
import QtQuick
import Vexo.Theme

Rectangle {
    property bool pressed: false
    property bool hovered: false
    property color pressColor: Theme.pressed

    anchors.fill: parent
    color: pressed ? pressColor : (hovered ? Theme.hover : "transparent")
}
