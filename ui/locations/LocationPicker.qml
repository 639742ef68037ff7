// The location picker: a modal list of countries with their locations, the chosen one checked
// and countries without servers dimmed as "Soon". A click outside closes it without a choice.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vexo.Theme
import Vexo.Screens
import Vexo.Widgets

VexoDialog {
    id: root

    required property PickerView dialog

    radius: 24
    outlined: true
    height: Math.min(620, header.height + list.contentHeight + 24, (parent ? parent.height : 620) - 32)
    padding: 0
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    onClosed: {
        if (root.dialog)
            root.dialog.close();
    }

    Item {
        id: header
        width: parent.width
        height: 64

        VexoText {
            x: 24
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Location")
            size: 22
            weight: 700
            tracking: -0.4
        }
        IconButton {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            glyph: Icons.close
            iconSize: 20
            toolTip: qsTr("Close")
            onClicked: root.close()
        }
    }

    ListView {
        id: list
        y: header.height
        width: parent.width
        height: root.height - header.height - 12
        clip: true
        model: root.dialog ? root.dialog.rows : []
        boundsBehavior: Flickable.StopAtBounds

        delegate: Item {
            id: row
            required property var modelData
            required property int index

            width: ListView.view.width
            height: 56

            PressFill {
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                radius: 12
                visible: row.modelData.available
                pressed: rowTap.pressed
                hovered: rowHover.hovered
            }
            CountryFlag {
                id: flag
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 16
                code: row.modelData.flag
                dim: row.modelData.dim
            }
            Column {
                anchors.left: flag.right
                anchors.leftMargin: 14
                anchors.right: trailing.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter

                VexoText {
                    width: parent.width
                    text: row.modelData.title
                    size: 15
                    weight: 600
                    color: row.modelData.dim ? Theme.faintInk : Theme.ink
                    elide: Text.ElideRight
                }
                VexoText {
                    width: parent.width
                    visible: !!row.modelData.subtitle
                    text: row.modelData.subtitle ?? ""
                    size: 12.5
                    color: Theme.secondaryInk
                    elide: Text.ElideRight
                }
            }
            Item {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                width: row.modelData.available ? 20 : soon.implicitWidth
                height: 20

                VexoIcon {
                    visible: row.modelData.selected
                    glyph: Icons.check
                    size: 20
                    color: Theme.accent
                }
                VexoText {
                    id: soon
                    visible: !row.modelData.available
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Soon")
                    mono: true
                    size: 12.5
                    color: Theme.faintInk
                }
            }
            HoverHandler {
                id: rowHover
                enabled: row.modelData.available
            }
            TapHandler {
                id: rowTap
                enabled: row.modelData.available
                onTapped: {
                    const d = root.dialog;
                    root.dialog = null;
                    d.pick(row.index);
                    root.close();
                }
            }
        }
    }
}
