// A settings row's icon: 20 in muted ink on a small rounded square of the raised surface.
import QtQuick
import Vexo.Theme

Rectangle {
    property alias glyph: icon.glyph

    implicitWidth: 34
    implicitHeight: 34
    radius: 10
    color: Theme.raisedSurface

    VexoIcon {
        id: icon
        anchors.centerIn: parent
        size: 20
        color: Theme.mutedInk
    }
}
