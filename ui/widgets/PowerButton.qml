// The round connect/disconnect control: `look` is a PowerLook, `label` the action's name (tooltip
// and accessible name). `activated` runs on a click, a tap or the activate keys, only while
// `actionEnabled`; without an action the button neither shrinks nor takes keys, but its `off`
// look still brightens under the mouse and its tooltip still shows.
import QtQuick
import Vexo.Theme
import Vexo.Widgets

Item {
    id: root

    property int look: PowerLook.Off
    property string label
    property bool actionEnabled: true
    property real size: 176
    readonly property bool pressed: tap.pressed
    readonly property alias layers: layers

    signal activated

    implicitWidth: size + 36
    implicitHeight: size + 36
    activeFocusOnTab: actionEnabled

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: {
        if (root.actionEnabled)
            root.activated();
    }
    Keys.enabled: actionEnabled
    Keys.onSpacePressed: root.activated()
    Keys.onReturnPressed: root.activated()
    Keys.onEnterPressed: root.activated()

    PowerLayers {
        id: layers
        anchors.fill: parent
        look: root.look
        size: root.size
        hovered: hover.hovered
        scale: root.pressed ? 0.96 : 1

        Behavior on scale {
            enabled: !Theme.reducedMotion
            NumberAnimation {
                duration: 160
                easing: Theme.ease
            }
        }
    }

    HoverHandler {
        id: hover
        cursorShape: root.actionEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    TapHandler {
        id: tap
        enabled: root.actionEnabled
        onTapped: root.activated()
    }

    VexoToolTip {
        objectName: "toolTip"
        text: root.label
        visible: hover.hovered && root.label.length > 0
    }
}
