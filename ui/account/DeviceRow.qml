// A device of the account page: its name, when it was added, and "This device" or "Remove".
import QtQuick
import QtQuick.Layouts
import Vexo.Theme

Item {
    id: root

    property var device: ({})
    property bool divider: false

    signal remove

    implicitHeight: 52

    Rectangle {
        visible: root.divider
        width: parent.width
        height: 1
        color: Theme.hairline
    }
    RowLayout {
        anchors.fill: parent
        spacing: 12
        VexoIcon {
            glyph: Icons.devices
            size: 20
            color: Theme.secondaryInk
        }
        Column {
            Layout.fillWidth: true
            VexoText {
                width: parent.width
                text: root.device.name ?? ""
                size: 15
                weight: 600
                elide: Text.ElideRight
            }
            VexoText {
                visible: !!root.device.added
                text: root.device.added ?? ""
                size: 12.5
                color: Theme.secondaryInk
            }
        }
        VexoText {
            visible: !!root.device.thisDevice
            text: qsTr("This device")
            size: 12.5
            weight: 600
            color: Theme.accent
        }
        TextButton {
            visible: !root.device.thisDevice
            text: qsTr("Remove")
            color: Theme.secondaryInk
            onClicked: root.remove()
        }
    }
}
