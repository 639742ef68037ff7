// One offer of the purchase dialog: title, a line of text and the price; chosen ones get an
// accent border and a faint accent fill, disabled ones are drawn at 45 %.
import QtQuick
import Vexo.Theme

Item {
    id: root

    property var offer: ({})
    property bool busy: false
    readonly property bool isChosen: !!offer.selected && !!offer.enabled

    signal chosen

    objectName: "offer-" + (offer.id ?? "")
    implicitWidth: 320
    implicitHeight: Math.max(64, texts.implicitHeight + 24)
    opacity: offer.enabled ? 1 : 0.45

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 14
        color: root.isChosen ? Theme.accentTint : Theme.raisedSurface
        border.width: 1
        border.color: root.isChosen ? Theme.accent : Theme.line

        Behavior on color {
            enabled: !Theme.reducedMotion
            ColorAnimation {
                duration: Theme.quickDuration
            }
        }
        Behavior on border.color {
            enabled: !Theme.reducedMotion
            ColorAnimation {
                duration: Theme.quickDuration
            }
        }
    }
    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: price.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        VexoText {
            width: parent.width
            text: root.offer.title ?? ""
            size: 15
            weight: 600
        }
        VexoText {
            width: parent.width
            text: root.offer.text ?? ""
            size: 13
            color: Theme.secondaryInk
            wrapMode: Text.Wrap
        }
    }
    VexoText {
        id: price
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: root.offer.price ?? ""
        mono: true
        size: 15
        weight: 600
    }
    TapHandler {
        enabled: !!root.offer.enabled && !root.busy
        onTapped: root.chosen()
    }
}
