// The dangerous-site dialog: only its two buttons close it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens

VexoDialog {
    id: root

    required property DangerView dialog

    maxWidth: 460
    padding: 28
    closePolicy: Popup.NoAutoClose

    function answer(open) {
        const d = root.dialog;
        root.dialog = null;
        root.close();
        if (!d)
            return;
        if (open)
            d.openAnyway();
        else
            d.staySafe();
    }

    contentItem: ColumnLayout {
        spacing: 12

        VexoMark {
            size: 30
        }
        VexoText {
            Layout.fillWidth: true
            text: qsTr("VEXO stopped a dangerous site")
            size: 22
            weight: 700
            wrapMode: Text.Wrap
        }
        VexoText {
            Layout.fillWidth: true
            text: root.dialog ? root.dialog.site : ""
            mono: true
            size: 14.5
            color: Theme.warning
            wrapMode: Text.WrapAnywhere
        }
        VexoText {
            Layout.fillWidth: true
            text: qsTr("It is on a list of phishing and malware sites. Sites like this pretend to be a bank, a shop or a login page to take your passwords, card details or account number.")
            size: 14.5
            color: Theme.mutedInk
            wrapMode: Text.Wrap
        }
        VexoText {
            Layout.fillWidth: true
            text: qsTr("To see these in your browser instead, turn on Show warnings in the browser in Settings.")
            size: 13
            color: Theme.secondaryInk
            wrapMode: Text.Wrap
        }
        Flow {
            Layout.fillWidth: true
            Layout.topMargin: 8
            layoutDirection: Qt.RightToLeft
            spacing: 8

            VexoButton {
                width: implicitWidth
                implicitWidth: 140
                text: qsTr("Stay safe")
                onClicked: root.answer(false)
            }
            TextButton {
                text: qsTr("Open anyway, at my own risk")
                height: 54
                onClicked: root.answer(true)
            }
        }
    }
}
