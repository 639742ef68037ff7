// A button that is only its text (15, weight 600, accent), with the theme's overlays.
import QtQuick
import Vexo.Theme

Item {
    id: root

    property string text
    property color color: Theme.accent
    property real size: 15

    signal clicked

    implicitWidth: label.implicitWidth + 20
    implicitHeight: 36
    opacity: enabled ? 1 : 0.45
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Keys.onReturnPressed: root.clicked()

    PressFill {
        radius: 10
        pressed: tap.pressed
        hovered: hover.hovered && root.enabled
    }
    VexoText {
        id: label
        anchors.centerIn: parent
        text: root.text
        size: root.size
        weight: 600
        color: root.color
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        id: tap
        onTapped: root.clicked()
    }
}
