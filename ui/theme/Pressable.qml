// The base of the buttons: focusable by Tab, an accessible button, pressed by a click, a tap,
// Space, Return or Enter, with the pointing hand over it. Emits `clicked`.
import QtQuick

Item {
    id: root

    readonly property bool pressed: tap.pressed
    readonly property bool hovered: hover.hovered

    signal clicked

    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.onPressAction: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        id: tap
        onTapped: root.clicked()
    }
}
