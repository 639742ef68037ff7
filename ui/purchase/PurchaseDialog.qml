// The purchase dialog: the offers, paying, and the invoice view while the payment is awaited.
// Closed by its close icon or a click outside.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vexo.Theme
import "NoteIcon.js" as NoteIcon

VexoDialog {
    id: root

    property var dialog: null
    readonly property var s: dialog ? dialog.state : ({})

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
            if (root.s.closed)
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
                    text: root.s.hasInvoice ? qsTr("Pay with crypto") : (root.s.title ?? "")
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
                visible: !root.s.hasInvoice && !!root.s.loading
                running: visible && !Theme.reducedMotion
                Layout.alignment: Qt.AlignHCenter
            }
            Note {
                Layout.fillWidth: true
                visible: !root.s.hasInvoice && !!root.s.offersNote
                text: root.s.offersNote ? root.s.offersNote.text : ""
                icon: NoteIcon.glyph(Icons, root.s.offersNote ? root.s.offersNote.icon : "")
                color: root.s.offersNote && root.s.offersNote.warning ? Theme.warning : Theme.secondaryInk
            }
            Repeater {
                model: root.s.hasInvoice ? [] : (root.s.offers ?? [])
                delegate: OfferRow {
                    required property var modelData
                    Layout.fillWidth: true
                    offer: modelData
                    busy: !!root.s.busy
                    onChosen: root.dialog.choose(modelData.id)
                }
            }
            Note {
                Layout.fillWidth: true
                visible: !root.s.hasInvoice && !!root.s.payNote
                text: root.s.payNote ? root.s.payNote.text : ""
                icon: NoteIcon.glyph(Icons, root.s.payNote ? root.s.payNote.icon : "")
            }
            VexoButton {
                Layout.fillWidth: true
                visible: !root.s.hasInvoice
                text: root.s.payLabel ?? ""
                enabled: !!root.s.payEnabled
                onClicked: root.dialog.pay()
            }

            // The invoice.
            Repeater {
                model: root.s.hasInvoice ? (root.s.invoiceNotes ?? []) : []
                delegate: Note {
                    required property var modelData
                    Layout.fillWidth: true
                    text: modelData.text
                    icon: NoteIcon.glyph(Icons, modelData.icon)
                    color: modelData.warning ? Theme.warning : Theme.secondaryInk
                }
            }
            RowLayout {
                visible: !!root.s.waiting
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
                visible: !!root.s.waiting
                filled: false
                text: qsTr("Open the pay page again")
                enabled: !!root.s.payPageEnabled
                onClicked: root.dialog.openPayPage()
            }
            VexoButton {
                Layout.fillWidth: true
                visible: !!root.s.testInvoice
                text: root.s.simulateLabel ?? ""
                enabled: !!root.s.simulateEnabled
                onClicked: root.dialog.simulate()
            }

            Note {
                Layout.fillWidth: true
                visible: !!root.s.error
                text: root.s.error ?? ""
                icon: Icons.error
                color: Theme.warning
            }
        }
    }
}
