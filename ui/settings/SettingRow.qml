// A row of the settings page: its icon in a rounded square, title and subtitle, and at the end a
// switch, the timer button or the service's pill and button, by the row's control.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens

Item {
    id: root

    property var row: ({})
    required property SettingsView settings  // the page, for the timer and the service row
    readonly property string control: row.control ?? "switch"

    signal toggled(bool on)
    signal timerChosen(int minutes)
    signal serviceButton

    implicitWidth: 320
    implicitHeight: Math.max(60, texts.implicitHeight + 28)
    opacity: row.enabled ? 1 : 0.5

    SettingIcon {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        glyph: root.row.icon ?? ""
    }
    ColumnLayout {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        VexoText {
            Layout.fillWidth: true
            text: root.row.title ?? ""
            size: 15
            weight: 600
            wrapMode: Text.Wrap
        }
        VexoText {
            Layout.fillWidth: true
            text: root.row.subtitle ?? ""
            size: 13
            lineHeight: 1.35
            color: Theme.secondaryInk
            wrapMode: Text.Wrap
        }
    }

    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: (root.control === "timer" ? timer : (root.control === "service" ? service : toggle)).implicitWidth
        height: 32

        Toggle {
            id: toggle
            objectName: "switch-" + (root.row.key ?? "")
            visible: root.control === "switch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: !!root.row.on
            enabled: !!root.row.enabled
            onToggled: on => root.toggled(on)
        }
        TextButton {
            id: timer
            visible: root.control === "timer"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            enabled: !!root.row.enabled
            objectName: "timer-button"
            text: (root.settings ? root.settings.timerLabel : "") + "  ▾"
            color: Theme.mutedInk
            onClicked: menu.open()

            VexoToolTip {
                visible: timer.hovered && !menu.visible
                text: qsTr("Disconnect after")
            }
            // Opens under the button, its right edge on the button's, so it stays on the card.
            VexoMenu {
                id: menu
                objectName: "timer-menu"
                x: timer.width - width
                y: timer.height + 4
                Repeater {
                    model: root.settings ? root.settings.timerChoices : []
                    delegate: VexoMenuItem {
                        required property var modelData
                        text: modelData.label
                        current: modelData.current
                        onTriggered: root.timerChosen(modelData.minutes)
                    }
                }
            }
        }
        Row {
            id: service
            visible: root.control === "service"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            ServicePill {
                anchors.verticalCenter: parent.verticalCenter
                word: root.settings ? root.settings.pillWord : ""
                tone: root.settings ? root.settings.pillColour : "secondary"
            }
            TextButton {
                anchors.verticalCenter: parent.verticalCenter
                text: root.settings ? root.settings.serviceLabel : ""
                enabled: root.settings ? root.settings.serviceEnabled : false
                color: root.settings && root.settings.serviceRemoves ? Theme.secondaryInk : Theme.accent
                onClicked: root.serviceButton()
            }
        }
    }
}
