// A round-cornered icon button in muted ink with a tooltip. Emits `clicked`.
import QtQuick
import Vexo.Theme

Item {
    id: root

    property string glyph
    property real iconSize: 24
    property string toolTip
    property color color: Theme.mutedInk
    readonly property bool pressed: tap.pressed

    signal clicked

    implicitWidth: 40
    implicitHeight: 40
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: toolTip
    Accessible.onPressAction: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    PressFill {
        radius: 12
        pressed: root.pressed
        hovered: hover.hovered
    }

    VexoIcon {
        anchors.centerIn: parent
        glyph: root.glyph
        size: root.iconSize
        color: root.enabled ? root.color : Theme.faintInk
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        id: tap
        onTapped: root.clicked()
    }

    VexoToolTip {
        text: root.toolTip
        visible: hover.hovered && root.toolTip.length > 0
    }
}
