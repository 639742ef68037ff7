// The header of a pushed page: a back button ("Back") that pops `navigator` when it holds more
// than one page, then the title (20, weight 700). Pages set `navigator: StackView.view`.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vexo.Theme

Item {
    id: root

    property string title
    property T.StackView navigator: null

    implicitWidth: 320
    implicitHeight: 56

    IconButton {
        id: back
        anchors.verticalCenter: parent.verticalCenter
        glyph: Icons.back
        iconSize: 18
        toolTip: qsTr("Back")
        onClicked: {
            if (root.navigator && root.navigator.depth > 1)
                root.navigator.pop();
        }
    }

    VexoText {
        anchors.left: back.right
        anchors.leftMargin: 4
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        size: 20
        weight: 700
        tracking: -0.3
        elide: Text.ElideRight
    }
}
