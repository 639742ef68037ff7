// A card of the account page: surface, radius 18, hairline border, padding 20.
import QtQuick
import Vexo.Theme

Rectangle {
    default property alias content: column.data
    property alias spacing: column.spacing

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 40
    radius: 18
    color: Theme.surface
    border.width: 1
    border.color: Theme.hairline

    Column {
        id: column
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 12
    }
}
