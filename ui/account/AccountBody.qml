// The account page's content: the time card, the number and devices cards, the dedicated-IP
// card, and the delete and sign-out actions, all from the page object's state.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens

ColumnLayout {
    id: root

    required property AccountView page
    property bool wide: false

    spacing: 14

    RowLayout {
        visible: root.wide
        Layout.fillWidth: true
        VexoText {
            text: qsTr("Account")
            size: 28
            weight: 700
            tracking: -0.7
        }
        Rectangle {
            visible: !!(root.page && root.page.test)
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: Theme.warning
            implicitWidth: badge.implicitWidth + 16
            implicitHeight: badge.implicitHeight + 6
            VexoText {
                id: badge
                anchors.centerIn: parent
                text: qsTr("Test account")
                size: 12
                weight: 600
                color: Theme.warning
            }
            HoverHandler {
                id: badgeHover
            }
            VexoToolTip {
                visible: badgeHover.hovered
                text: qsTr("Made inside this app until the account service exists. Nothing was sent, and the date is a test value.")
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }
    Note {
        visible: !root.wide && !!(root.page && root.page.test)
        Layout.fillWidth: true
        text: qsTr("Test account: made inside this app, nothing was sent.")
    }

    // Time: "Add time" under the texts, or at the card's right end when wide.
    Card {
        objectName: "time-card"
        Layout.fillWidth: true
        GridLayout {
            width: parent.width
            columns: root.wide ? 2 : 1
            columnSpacing: 20
            rowSpacing: 12
            Column {
                Layout.fillWidth: true
                spacing: 12
                VexoText {
                    text: qsTr("Time left")
                    size: 13
                    weight: 600
                    color: Theme.secondaryInk
                }
                Row {
                    spacing: 8
                    VexoText {
                        text: (root.page ? root.page.figure : "")
                        size: 40
                        weight: 700
                        mono: !(root.page && root.page.expired) && (root.page && root.page.unit) !== ""
                        color: (root.page && root.page.expired) ? Theme.warning : Theme.ink
                    }
                    VexoText {
                        anchors.baseline: parent.children[0].baseline
                        text: (root.page ? root.page.unit : "")
                        size: 17
                        color: Theme.mutedInk
                    }
                }
                VexoText {
                    text: (root.page ? root.page.line : "")
                    mono: !(root.page && root.page.expired)
                    size: 13
                    color: Theme.secondaryInk
                }
            }
            VexoButton {
                objectName: "add-time-button"
                visible: !!(root.page && root.page.addTimeShown)
                Layout.fillWidth: !root.wide
                Layout.preferredWidth: root.wide ? 200 : -1
                Layout.alignment: root.wide ? (Qt.AlignRight | Qt.AlignVCenter) : Qt.AlignLeft
                text: qsTr("Add time")
                onClicked: root.page.addTime()
            }
        }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: root.wide ? 2 : 1
        columnSpacing: 14
        rowSpacing: 14

        // Number.
        Card {
            objectName: "number-card"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            VexoText {
                text: qsTr("Account number")
                size: 13
                weight: 600
                color: Theme.secondaryInk
            }
            RowLayout {
                width: parent.width
                VexoText {
                    Layout.fillWidth: true
                    text: (root.page ? root.page.number : "")
                    mono: true
                    size: 19
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                    maximumLineCount: 1
                }
                IconButton {
                    glyph: (root.page && root.page.numberShown) ? Icons.visibilityOff : Icons.visibility
                    iconSize: 20
                    toolTip: (root.page ? root.page.eyeTooltip : "")
                    onClicked: root.page.toggleNumber()
                }
                IconButton {
                    glyph: (root.page && root.page.copied) ? Icons.check : Icons.copy
                    color: (root.page && root.page.copied) ? Theme.accent : Theme.mutedInk
                    iconSize: 20
                    toolTip: (root.page ? root.page.copyTooltip : "")
                    onClicked: root.page.copyNumber()
                }
            }
            Note {
                width: parent.width
                icon: Icons.lock
                text: qsTr("The only way in. There is no recovery, so keep it somewhere safe.")
            }
            TextButton {
                text: qsTr("New number")
                icon: Icons.renew
                onClicked: root.page.askNewNumber()
            }
            Note {
                visible: !!(root.page && root.page.numberError)
                width: parent.width
                icon: Icons.error
                color: Theme.warning
                text: (root.page ? (root.page.numberError ?? "") : "")
            }
        }

        // Devices.
        Card {
            objectName: "devices-card"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            RowLayout {
                width: parent.width
                VexoText {
                    Layout.fillWidth: true
                    text: qsTr("Devices")
                    size: 13
                    weight: 600
                    color: Theme.secondaryInk
                }
                VexoText {
                    visible: !!(root.page && root.page.deviceCount)
                    text: (root.page ? (root.page.deviceCount ?? "") : "")
                    mono: true
                    size: 12
                    color: Theme.secondaryInk
                }
            }
            Note {
                visible: !!(root.page && root.page.devicesError)
                width: parent.width
                text: (root.page ? (root.page.devicesError ?? "") : "")
            }
            Item {
                visible: !(root.page && root.page.devicesError) && !(root.page && root.page.devicesLoaded)
                width: parent.width
                height: 48
            }
            Repeater {
                model: (root.page && root.page.devicesError) ? [] : (root.page ? root.page.devices : [])
                delegate: DeviceRow {
                    required property var modelData
                    required property int index
                    width: parent.width
                    device: modelData
                    divider: index > 0
                    onRemove: root.page.removeDevice(modelData.id)
                }
            }
            VexoButton {
                visible: !!(root.page && root.page.moreDevices)
                width: parent.width
                filled: false
                text: qsTr("More devices")
                onClicked: root.page.buyDevices()
            }
        }
    }

    // Dedicated IP.
    Card {
        visible: !!(root.page && root.page.dedicatedIp)
        Layout.fillWidth: true
        VexoText {
            text: qsTr("Dedicated IP")
            size: 13
            weight: 600
            color: Theme.secondaryInk
        }
        VexoText {
            visible: (root.page && root.page.dedicatedIp) ? !!(root.page && root.page.dedicatedIp).offer : false
            width: parent.width
            text: (root.page && root.page.dedicatedIp) ? ((root.page && root.page.dedicatedIp).offer ?? "") : ""
            size: 14.5
            color: Theme.mutedInk
            wrapMode: Text.Wrap
        }
        Repeater {
            model: (root.page && root.page.dedicatedIp) ? (root.page && root.page.dedicatedIp).lines : []
            delegate: RowLayout {
                id: ipLine
                required property var modelData
                width: parent.width
                VexoText {
                    Layout.fillWidth: true
                    text: ipLine.modelData.address
                    mono: true
                    size: 15
                }
                VexoText {
                    text: ipLine.modelData.text
                    size: 13
                    color: ipLine.modelData.ended ? Theme.warning : Theme.secondaryInk
                }
            }
        }
        VexoButton {
            visible: (root.page && root.page.dedicatedIp) ? !!(root.page && root.page.dedicatedIp).button : false
            width: parent.width
            filled: false
            text: (root.page && root.page.dedicatedIp) ? ((root.page && root.page.dedicatedIp).button ?? "") : ""
            onClicked: root.page.buyDedicatedIp()
        }
    }

    // Actions.
    RowLayout {
        Layout.alignment: Qt.AlignRight
        TextButton {
            objectName: "delete-account-button"
            text: qsTr("Delete account")
            color: Theme.faintInk
            onClicked: root.page.askDelete()
        }
        TextButton {
            text: qsTr("Sign out")
            icon: Icons.logout
            color: Theme.secondaryInk
            onClicked: root.page.signOut()
        }
    }
    Note {
        visible: !!(root.page && root.page.deleteError)
        Layout.fillWidth: true
        icon: Icons.error
        color: Theme.warning
        text: (root.page ? (root.page.deleteError ?? "") : "")
    }

    // The page's dialogs, outside the layout.
    Item {
        Layout.preferredHeight: 0
        Layout.fillWidth: true
        QuestionDialog {
            id: newNumberQuestion
            parent: T.Overlay.overlay
            title: qsTr("Get a new account number?")
            text: qsTr("Your time, devices and add-ons stay. The old number stops working at once, and your other devices will ask for the new one.")
            confirmLabel: qsTr("New number")
            onAnswer: confirmed => root.page.answer(confirmed)
        }
        QuestionDialog {
            id: deleteQuestion
            parent: T.Overlay.overlay
            title: qsTr("Delete this account?")
            text: qsTr("Its time and all its devices are gone for good, on every device. This cannot be undone.")
            cancelLabel: qsTr("Keep it")
            confirmLabel: qsTr("Delete")
            onAnswer: confirmed => root.page.answer(confirmed)
        }
    }

    Connections {
        target: root.page
        function onChanged() {
            if ((root.page && root.page.asksNewNumber) && !newNumberQuestion.opened)
                newNumberQuestion.open();
            if ((root.page && root.page.asksDelete) && !deleteQuestion.opened)
                deleteQuestion.open();
        }
    }
}
