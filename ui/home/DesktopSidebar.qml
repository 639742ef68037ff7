// The wide frame's sidebar: the wordmark, Home, Settings and Account, and the status card while
// another page than Home is shown.
import QtQuick
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens

Rectangle {
    id: root

    property var home: null
    readonly property var s: home ? home.state : ({})
    readonly property var side: s.sidebar ?? ({})
    readonly property int page: s.page ?? 0

    objectName: "sidebar"
    implicitWidth: 236
    color: "#FF0E0C0F"

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.hairline
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        anchors.rightMargin: 17
        spacing: 4

        VexoText {
            Layout.leftMargin: 12
            Layout.topMargin: 12
            Layout.bottomMargin: 20
            text: "VEXO"
            size: 23
            weight: 800
            tracking: -0.7
        }
        NavItem {
            Layout.fillWidth: true
            icon: Icons.power
            label: qsTr("Home")
            selected: root.page === HomeView.HomePage
            onTapped: root.home.selectPage(HomeView.HomePage)
        }
        NavItem {
            Layout.fillWidth: true
            icon: Icons.tune
            label: qsTr("Settings")
            selected: root.page === HomeView.SettingsPage
            onTapped: root.home.selectPage(HomeView.SettingsPage)
        }
        NavItem {
            Layout.fillWidth: true
            icon: Icons.person
            label: qsTr("Account")
            selected: root.page === HomeView.AccountPage
            onTapped: root.home.selectPage(HomeView.AccountPage)
        }
        Item {
            Layout.fillHeight: true
        }
        Rectangle {
            visible: !!root.side.title
            Layout.fillWidth: true
            implicitHeight: card.implicitHeight + 24
            radius: 14
            color: Theme.surface
            border.width: 1
            border.color: Theme.hairline
            RowLayout {
                id: card
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                StatusDot {
                    Layout.alignment: Qt.AlignTop
                    color: root.side.dot === "warning" ? Theme.warning : (root.side.dot === "accent" ? Theme.accent : Theme.faintInk)
                    pulse: !!root.side.pulse
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    VexoText {
                        Layout.fillWidth: true
                        text: root.side.title ?? ""
                        size: 14
                        weight: 600
                        elide: Text.ElideRight
                    }
                    VexoText {
                        visible: !!root.side.detail
                        Layout.fillWidth: true
                        text: root.side.detail ?? ""
                        mono: true
                        size: 11.5
                        color: Theme.secondaryInk
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
        VexoText {
            Layout.leftMargin: 4
            Layout.topMargin: 12
            text: root.s.maker ?? ""
            size: 11.5
            color: Theme.faintInk
        }
    }
}
