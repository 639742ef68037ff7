// A question with two answers; anything but the confirming one (closing included) is "no".
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vexo.Theme

VexoDialog {
    id: root

    property string title
    property string text
    property string cancelLabel: qsTr("Cancel")
    property string confirmLabel
    property bool answered: false

    signal answer(bool confirmed)

    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    onOpened: answered = false
    onClosed: {
        if (!answered)
            root.answer(false);
    }

    function finish(confirmed) {
        answered = true;
        close();
        root.answer(confirmed);
    }

    contentItem: ColumnLayout {
        spacing: 12
        VexoText {
            Layout.fillWidth: true
            text: root.title
            size: 20
            weight: 700
            wrapMode: Text.Wrap
        }
        VexoText {
            Layout.fillWidth: true
            text: root.text
            size: 14.5
            color: Theme.mutedInk
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            TextButton {
                objectName: "question-no"
                text: root.cancelLabel
                color: Theme.secondaryInk
                onClicked: root.finish(false)
            }
            TextButton {
                objectName: "question-yes"
                text: root.confirmLabel
                onClicked: root.finish(true)
            }
        }
    }
}
