// A sidebar entry: icon and label in a row 40 high, highlighted when selected. Emits `clicked`.
import QtQuick
import Vexo.Theme

Pressable {
    id: root

    property string icon
    property string label
    property bool selected: false

    implicitWidth: 204
    implicitHeight: 40

    Accessible.name: label
    Accessible.selected: selected

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: root.selected ? Theme.selected : "transparent"
        Behavior on color {
            enabled: !Theme.reducedMotion
            ColorAnimation { duration: Theme.quickDuration }
        }
        PressFill {
            radius: 10
            pressed: root.pressed
            hovered: root.hovered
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
}
