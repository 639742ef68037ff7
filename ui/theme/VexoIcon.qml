// One icon of the icon font: `glyph` is a character of `Icons`, `size` its height.
import QtQuick
import Vexo.Theme

Text {
    property string glyph
    property real size: 24

    text: glyph
    color: Theme.ink
    font.family: Theme.iconFamily
    font.pixelSize: Math.round(size)
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
