// A round-cornered icon button in muted ink with a tooltip. Emits `clicked`.
import QtQuick
import Vexo.Theme

Pressable {
    id: root

    property string glyph
    property real iconSize: 24
    property string toolTip
    property color color: Theme.mutedInk

    implicitWidth: 40
    implicitHeight: 40

    Accessible.name: toolTip

    PressFill {
        radius: 12
        pressed: root.pressed
        hovered: root.hovered
    }

    VexoIcon {
        anchors.centerIn: parent
        glyph: root.glyph
        size: root.iconSize
        color: root.enabled ? root.color : Theme.faintInk
    }

    VexoToolTip {
        text: root.toolTip
        visible: root.hovered && root.toolTip.length > 0
    }
}
