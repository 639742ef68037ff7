// The service's state as a dot and a word in one colour on a faint background of that colour.
import QtQuick
import Vexo.Theme

Rectangle {
    id: root

    property string word
    property string tone: "secondary"  // "secondary", "warning" or "green"
    readonly property color toneColor: tone === "warning" ? Theme.warning : (tone === "green" ? Theme.positive : Theme.secondaryInk)

    implicitWidth: row.implicitWidth + 16
    implicitHeight: 24
    radius: 12
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.12)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: root.toneColor
        }
        VexoText {
            text: root.word
            size: 12
            weight: 600
            color: root.toneColor
        }
    }
}
