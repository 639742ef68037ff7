// The settings page's content: the update row, protections, connection options, this device's
// rows, an error and the footer, from the page object's state.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens

ColumnLayout {
    id: root

    required property SettingsView page

    spacing: 0

    Group {
        visible: root.page ? root.page.hasUpdate : false
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        Item {
            width: parent.width
            height: Math.max(64, updateTexts.implicitHeight + 28)
            SettingIcon {
                id: updateIcon
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                glyph: Icons.download
            }
            ColumnLayout {
                id: updateTexts
                anchors.left: updateIcon.right
                anchors.leftMargin: 12
                anchors.right: updateButton.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                VexoText {
                    Layout.fillWidth: true
                    text: root.page ? root.page.updateTitle : ""
                    size: 15
                    weight: 600
                }
                VexoText {
                    Layout.fillWidth: true
                    text: root.page ? root.page.updateSubtitle : ""
                    size: 13
                    color: Theme.secondaryInk
                    wrapMode: Text.Wrap
                }
            }
            TextButton {
                id: updateButton
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: root.page ? root.page.updateButtonLabel : ""
                enabled: root.page ? root.page.updateEnabled : false
                onClicked: root.page.updateButton()
            }
        }
    }

    Group {
        visible: root.page ? root.page.protection.length > 0 : false
        Layout.fillWidth: true
        Repeater {
            model: root.page ? root.page.protection : []
            delegate: settingRow
        }
    }

    SectionLabel {
        Layout.fillWidth: true
        text: qsTr("Connection")
    }
    Group {
        Layout.fillWidth: true
        Repeater {
            model: root.page ? root.page.connection : []
            delegate: settingRow
        }
    }

    SectionLabel {
        Layout.fillWidth: true
        text: qsTr("This device")
    }
    Group {
        Layout.fillWidth: true
        Repeater {
            model: root.page ? root.page.device : []
            delegate: settingRow
        }
    }

    Note {
        visible: root.page ? root.page.error !== "" : false
        Layout.fillWidth: true
        Layout.topMargin: 16
        icon: Icons.error
        color: Theme.warning
        text: root.page ? root.page.error : ""
    }
    VexoText {
        Layout.topMargin: 20
        Layout.alignment: Qt.AlignHCenter
        text: root.page ? root.page.footer : ""
        size: 11.5
        color: Theme.faintInk
    }

    Component {
        id: settingRow
        SettingRow {
            required property var modelData
            width: parent ? parent.width : 320
            row: modelData
            settings: root.page
            onToggled: on => root.page.change(modelData.key, on)
            onTimerChosen: minutes => root.page.setDisconnectAfter(minutes)
            onServiceButton: root.page.serviceButton()
        }
    }
}
