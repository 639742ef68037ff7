// The wide frame's sidebar: the wordmark, Home, Settings and Account, and the status card while
// another page than Home is shown.
import QtQuick
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens

Rectangle {
    id: root

    required property HomeView home
    readonly property int page: home ? home.page : 0

    objectName: "sidebar"
    implicitWidth: 236
    color: Theme.sidebar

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
            objectName: "nav-home"
            Layout.fillWidth: true
            icon: Icons.power
            label: qsTr("Home")
            selected: root.page === HomeView.HomePage
            onClicked: root.home.selectPage(HomeView.HomePage)
        }
        NavItem {
            Layout.fillWidth: true
            icon: Icons.tune
            label: qsTr("Settings")
            selected: root.page === HomeView.SettingsPage
            onClicked: root.home.selectPage(HomeView.SettingsPage)
        }
        NavItem {
            objectName: "nav-account"
            Layout.fillWidth: true
            icon: Icons.person
            label: qsTr("Account")
            selected: root.page === HomeView.AccountPage
            onClicked: root.home.selectPage(HomeView.AccountPage)
        }
        Item {
            Layout.fillHeight: true
        }
        Rectangle {
            visible: !!(root.home && root.home.sidebarTitle)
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
                    color: (root.home && root.home.sidebarDot) === "warning" ? Theme.warning : ((root.home && root.home.sidebarDot) === "accent" ? Theme.accent : Theme.faintInk)
                    pulse: !!(root.home && root.home.sidebarPulse)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    VexoText {
                        Layout.fillWidth: true
                        text: (root.home ? root.home.sidebarTitle : "")
                        size: 14
                        weight: 600
                        elide: Text.ElideRight
                    }
                    VexoText {
                        visible: !!(root.home && root.home.sidebarDetail)
                        Layout.fillWidth: true
                        text: (root.home ? root.home.sidebarDetail : "")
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
            text: (root.home ? root.home.maker : "")
            size: 11.5
            color: Theme.faintInk
        }
    }
}
