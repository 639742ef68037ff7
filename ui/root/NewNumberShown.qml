// "Your new account number" after a rotation. It belongs to the root view, not to the account
// page that asked for it: the new number replaces that page's screen, and the dialog stays until
// "Copy and close".
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens

VexoDialog {
    id: root

    required property AppView app

    parent: T.Overlay.overlay
    closePolicy: Popup.NoAutoClose
    visible: !!(root.app && root.app.newNumber)

    contentItem: ColumnLayout {
        objectName: "new-number-shown"
        spacing: 12
        VexoText {
            text: qsTr("Your new account number")
            size: 20
            weight: 700
        }
        TextEdit {
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            text: root.app ? root.app.newNumber : ""
            font: Theme.vexoText(19, 500, true)
            color: Theme.ink
        }
        VexoText {
            Layout.fillWidth: true
            text: qsTr("Write it down. It is the only way into this account.")
            size: 14.5
            color: Theme.mutedInk
            wrapMode: Text.Wrap
        }
        TextButton {
            objectName: "copy-and-close"
            Layout.alignment: Qt.AlignRight
            text: qsTr("Copy and close")
            onClicked: root.app.copyNewNumberAndClose()
        }
    }
}
