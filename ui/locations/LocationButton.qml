// The pill that shows a location and opens the picker: the flag, the country and place, and a
// downward chevron. `look` holds the label, the flag's code and the accessible name.
import QtQuick
import Vexo.Theme
import Vexo.Widgets

Item {
    id: root

    property var look: ({})
    property real maxWidth: 420

    signal picked

    implicitWidth: pill.width
    implicitHeight: 44

    Accessible.role: Accessible.Button
    Accessible.name: root.look.accessibleName ?? ""
    Accessible.onPressAction: root.picked()

    Rectangle {
        id: pill
        anchors.centerIn: parent
        width: Math.min(row.implicitWidth + 32, root.maxWidth)
        height: 44
        radius: height / 2
        color: Theme.surface
        border.width: 1
        border.color: Theme.line

        PressFill {
            radius: parent.radius
            pressed: tap.pressed
            hovered: hover.hovered
        }

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8

            CountryFlag {
                visible: !!root.look.flag
                code: root.look.flag ?? ""
                width: 22
                height: 22 * 2 / 3
                anchors.verticalCenter: parent.verticalCenter
            }
            VexoText {
                text: root.look.label ?? ""
                size: 15
                weight: 600
                elide: Text.ElideRight
                maximumLineCount: 1
                anchors.verticalCenter: parent.verticalCenter
            }
            VexoIcon {
                glyph: Icons.expandMore
                size: 20
                color: Theme.secondaryInk
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        HoverHandler {
            id: hover
            cursorShape: Qt.PointingHandCursor
        }
        TapHandler {
            id: tap
            onTapped: root.picked()
        }
    }
}
