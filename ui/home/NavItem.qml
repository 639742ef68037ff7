// A sidebar entry: icon and label in a row 40 high, highlighted when selected.
import QtQuick
import Vexo.Theme

Item {
    id: root

    property string icon
    property string label
    property bool selected: false

    signal tapped

    implicitWidth: 204
    implicitHeight: 40

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selected: selected
    Accessible.onPressAction: root.tapped()

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: root.selected ? "#10FFFFFF" : "transparent"
        Behavior on color {
            enabled: !Theme.reducedMotion
            ColorAnimation { duration: Theme.quickDuration }
        }
        PressFill {
            radius: 10
            pressed: tap.pressed
            hovered: hover.hovered
        }
    }
    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        VexoIcon {
            glyph: root.icon
            size: 18
            color: root.selected ? Theme.accent : Theme.secondaryInk
            anchors.verticalCenter: parent.verticalCenter
        }
        VexoText {
            text: root.label
            size: 14.5
            weight: root.selected ? 600 : 500
            color: root.selected ? Theme.ink : Theme.mutedInk
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        id: tap
        onTapped: root.tapped()
    }
}
