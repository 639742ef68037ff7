// The home screen: below 820 wide a narrow column (with the settings and account pages pushed
// over it), from 820 the wide frame with the sidebar and its three pages. Its dialogs open here.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens

Item {
    id: root

    required property HomeView home
    readonly property bool wide: home ? home.isWide(width) : false
    readonly property int page: home ? home.page : 0

    // The narrow column and the pages pushed over it.
    VexoStack {
        id: stack
        anchors.fill: parent
        visible: !root.wide
        initialItem: narrowColumn
    }

    Component {
        id: narrowColumn
        Flickable {
            contentHeight: Math.max(height, column.implicitHeight + 32)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: column
                x: Math.max(16, (parent.width - width) / 2)
                width: Math.min(460, root.width - 32)
                height: Math.max(implicitHeight, root.height - 16)
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 56
                    VexoText {
                        Layout.fillWidth: true
                        text: "VEXO"
                        size: 21
                        weight: 800
                        tracking: -0.6
                    }
                    IconButton {
                        glyph: Icons.person
                        iconSize: 22
                        toolTip: qsTr("Account")
                        onClicked: root.home.openAccount()
                    }
                    IconButton {
                        glyph: Icons.tune
                        iconSize: 22
                        toolTip: qsTr("Settings")
                        onClicked: root.home.openSettings()
                    }
                }
                Item {
                    Layout.fillHeight: true
                }
                StatusBlock {
                    Layout.fillWidth: true
                    home: root.home
                }
                Item {
                    Layout.fillHeight: true
                }
                HomeNotes {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 16
                    home: root.home
                }
            }
        }
    }

    Component {
        id: settingsScreen
        PushedPage {
            id: settingsPage
            title: qsTr("Settings")
            SettingsBody {
                Layout.fillWidth: true
                page: settingsPage.page
            }
        }
    }

    Component {
        id: accountScreen
        PushedPage {
            id: accountPage
            title: qsTr("Account")
            AccountBody {
                Layout.fillWidth: true
                page: accountPage.page
            }
        }
    }

    // The wide frame.
    RowLayout {
        anchors.fill: parent
        visible: root.wide
        spacing: 0

        DesktopSidebar {
            Layout.fillHeight: true
            Layout.preferredWidth: 236
            home: root.home
        }
        Item {
            id: pageArea
            Layout.fillWidth: true
            Layout.fillHeight: true

            CrossFade {
                anchors.fill: parent
                shown: root.page === HomeView.HomePage
                Flickable {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: wideNotes.top
                    contentHeight: Math.max(height, wideStatus.implicitHeight + 48)
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    StatusBlock {
                        id: wideStatus
                        width: Math.min(440, pageArea.width - 48)
                        x: (parent.width - width) / 2
                        y: Math.max(24, (parent.height - implicitHeight) / 2)
                        size: 196
                        home: root.home
                    }
                }
                HomeNotes {
                    id: wideNotes
                    width: Math.min(520, pageArea.width - 48)
                    x: (parent.width - width) / 2
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: wideNotes.notes.length > 0 ? 24 : 0
                    home: root.home
                }
            }
            CrossFade {
                anchors.fill: parent
                shown: root.page === HomeView.SettingsPage
                Flickable {
                    anchors.fill: parent
                    contentHeight: wideSettings.implicitHeight + 80
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ColumnLayout {
                        id: wideSettings
                        x: 40
                        y: 40
                        width: Math.min(680, pageArea.width - 80)
                        VexoText {
                            text: qsTr("Settings")
                            size: 28
                            weight: 700
                            tracking: -0.7
                            Layout.bottomMargin: 16
                        }
                        SettingsBody {
                            Layout.fillWidth: true
                            page: root.wide && root.page === HomeView.SettingsPage && root.home ? root.home.wideSettings : null
                        }
                    }
                }
            }
            CrossFade {
                anchors.fill: parent
                shown: root.page === HomeView.AccountPage
                Flickable {
                    anchors.fill: parent
                    contentHeight: Math.max(height, wideAccount.implicitHeight + 80)
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    AccountBody {
                        id: wideAccount
                        width: Math.min(920, pageArea.width - 80)
                        x: (parent.width - width) / 2
                        y: 40
                        wide: true
                        page: root.wide && root.page === HomeView.AccountPage && root.home ? root.home.wideAccount : null
                    }
                }
            }
        }
    }

    Component {
        id: dangerDialog
        DangerDialog {
            Component.onCompleted: open()
            onClosed: destroy()
        }
    }
    Component {
        id: pickerDialog
        LocationPicker {
            Component.onCompleted: open()
            onClosed: destroy()
        }
    }
    Component {
        id: purchaseDialog
        PurchaseDialog {
            Component.onCompleted: open()
            onClosed: destroy()
        }
    }

    Connections {
        target: root.home
        function onDangerWarning(dialog) {
            dangerDialog.createObject(root, {
                dialog: dialog
            });
        }
        function onLocationPicker(dialog) {
            pickerDialog.createObject(root, {
                dialog: dialog
            });
        }
        function onPurchase(dialog) {
            purchaseDialog.createObject(root, {
                dialog: dialog
            });
        }
        function onPushPage(page, kind) {
            stack.push(kind === "settings" ? settingsScreen : accountScreen, {
                page: page
            });
        }
        function onPopToFirst() {
            stack.pop(null);
        }
    }
}
