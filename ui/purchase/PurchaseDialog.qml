// The purchase dialog: the offers, paying, and the invoice view while the payment is awaited.
// Closed by its close icon or a click outside.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens
import "NoteIcon.js" as NoteIcon

VexoDialog {
    id: root

    required property PurchaseView dialog

    radius: 24
    outlined: true
    height: Math.min(body.implicitHeight + 56, (parent ? parent.height : 700) - 32)
    padding: 28
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    onClosed: {
        if (root.dialog)
            root.dialog.close();
    }

    Connections {
        target: root.dialog
        function onChanged() {
            if ((root.dialog && root.dialog.closed))
                root.close();
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                VexoText {
                    Layout.fillWidth: true
                    text: (root.dialog && root.dialog.hasInvoice) ? qsTr("Pay with crypto") : (root.dialog ? root.dialog.title : "")
                    size: 22
                    weight: 700
                }
                IconButton {
                    glyph: Icons.close
                    iconSize: 20
                    toolTip: qsTr("Close")
                    onClicked: root.close()
                }
            }

            // Choosing.
            BusyIndicator {
                visible: !(root.dialog && root.dialog.hasInvoice) && !!(root.dialog && root.dialog.loading)
                running: visible && !Theme.reducedMotion
                Layout.alignment: Qt.AlignHCenter
            }
            Note {
                Layout.fillWidth: true
                visible: !(root.dialog && root.dialog.hasInvoice) && !!(root.dialog && root.dialog.offersNote)
                text: (root.dialog && root.dialog.offersNote) ? (root.dialog && root.dialog.offersNote).text : ""
                icon: NoteIcon.glyph(Icons, (root.dialog && root.dialog.offersNote) ? (root.dialog && root.dialog.offersNote).icon : "")
                color: (root.dialog && root.dialog.offersNote) && (root.dialog && root.dialog.offersNote).warning ? Theme.warning : Theme.secondaryInk
            }
            Repeater {
                model: (root.dialog && root.dialog.hasInvoice) ? [] : (root.dialog ? root.dialog.offers : [])
                delegate: OfferRow {
                    required property var modelData
                    Layout.fillWidth: true
                    offer: modelData
                    busy: !!(root.dialog && root.dialog.busy)
                    onChosen: root.dialog.choose(modelData.id)
                }
            }
            Note {
                Layout.fillWidth: true
                visible: !(root.dialog && root.dialog.hasInvoice) && !!(root.dialog && root.dialog.payNote)
                text: (root.dialog && root.dialog.payNote) ? (root.dialog && root.dialog.payNote).text : ""
                icon: NoteIcon.glyph(Icons, (root.dialog && root.dialog.payNote) ? (root.dialog && root.dialog.payNote).icon : "")
            }
            VexoButton {
                Layout.fillWidth: true
                visible: !(root.dialog && root.dialog.hasInvoice)
                text: (root.dialog ? root.dialog.payLabel : "")
                enabled: !!(root.dialog && root.dialog.payEnabled)
                onClicked: root.dialog.pay()
            }

            // The invoice.
            Repeater {
                model: (root.dialog && root.dialog.hasInvoice) ? (root.dialog ? root.dialog.invoiceNotes : []) : []
                delegate: Note {
                    required property var modelData
                    Layout.fillWidth: true
                    text: modelData.text
                    icon: NoteIcon.glyph(Icons, modelData.icon)
                    color: modelData.warning ? Theme.warning : Theme.secondaryInk
                }
            }
            RowLayout {
                visible: !!(root.dialog && root.dialog.waiting)
                spacing: 10
                BusyIndicator {
                    implicitWidth: 20
                    implicitHeight: 20
                    running: parent.visible && !Theme.reducedMotion
                }
                VexoText {
                    text: qsTr("Waiting for the payment")
                    size: 14
                    color: Theme.mutedInk
                }
            }
            VexoButton {
                Layout.fillWidth: true
                visible: !!(root.dialog && root.dialog.waiting)
                filled: false
                text: qsTr("Open the pay page again")
                enabled: !!(root.dialog && root.dialog.payPageEnabled)
                onClicked: root.dialog.openPayPage()
            }
            VexoButton {
                Layout.fillWidth: true
                visible: !!(root.dialog && root.dialog.testInvoice)
                text: (root.dialog ? root.dialog.simulateLabel : "")
                enabled: !!(root.dialog && root.dialog.simulateEnabled)
                onClicked: root.dialog.simulate()
            }

            Note {
                Layout.fillWidth: true
                visible: !!(root.dialog && root.dialog.error)
                text: (root.dialog ? root.dialog.error : "")
                icon: Icons.error
                color: Theme.warning
            }
        }
    }
}
