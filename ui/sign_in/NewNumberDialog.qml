// Shows a newly created account number once; only "I saved it" closes it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens

VexoDialog {
    id: root

    required property NewNumberView dialog

    maxWidth: 440
    padding: 28
    closePolicy: Popup.NoAutoClose

    contentItem: ColumnLayout {
        spacing: 14
        VexoText {
            text: qsTr("Your account number")
            size: 22
            weight: 700
        }
        VexoText {
            Layout.fillWidth: true
            text: qsTr("This is the only way into your account. There is no email and no recovery, so write it down or put it in a password manager now.")
            size: 14.5
            color: Theme.mutedInk
            wrapMode: Text.Wrap
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 60
            radius: 14
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.45)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                // 21 px where it fits beside the copy button, smaller in a narrow window.
                TextEdit {
                    readonly property TextMetrics full: TextMetrics {
                        font: Theme.vexoText(21, 500, true)
                        text: root.dialog ? root.dialog.number : ""
                    }
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    text: root.dialog ? root.dialog.number : ""
                    font: Theme.vexoText(Math.min(21, Math.floor(21 * width / Math.max(1, full.advanceWidth))), 500, true)
                    color: Theme.ink
                }
                IconButton {
                    glyph: Icons.copy
                    iconSize: 20
                    toolTip: qsTr("Copy")
                    onClicked: root.dialog.copy()
                }
            }
        }
        Note {
            visible: root.dialog ? root.dialog.test : false
            Layout.fillWidth: true
            text: qsTr("Test account: made inside this app, nothing was sent.")
        }
        VexoButton {
            objectName: "saved-button"
            Layout.fillWidth: true
            text: qsTr("I saved it")
            onClicked: {
                const d = root.dialog;
                root.dialog = null;
                root.close();
                if (d)
                    d.saved();
            }
        }
    }
}
