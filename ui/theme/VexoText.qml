// A text in the theme's style: `size` logical pixels, `weight` 100 to 900, `mono` for figures
// that line up, `tracking` letter spacing; `lineHeight` is a factor of the size.
import QtQuick
import Vexo.Theme

Text {
    property real size: 15
    property int weight: 400
    property bool mono: false
    property real tracking: 0

    color: Theme.ink
    font: Theme.vexoText(size, weight, mono, tracking)
    lineHeightMode: Text.ProportionalHeight
}
