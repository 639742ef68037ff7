// The base of every dialog: modal, centred in its parent at most `maxWidth` wide (16 px from
// each side when narrower), on a surface card with `radius` corners, outlined when `outlined`,
// over a scrim that dims the page. It takes the keyboard focus, so Escape reaches its close
// policy.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vexo.Theme

Popup {
    id: root

    property real maxWidth: 420
    property real radius: 22
    property bool outlined: false

    x: ((parent ? parent.width : width) - width) / 2
    y: ((parent ? parent.height : height) - height) / 2
    width: Math.min(maxWidth, (parent ? parent.width : maxWidth) - 32)
    modal: true
    focus: true
    padding: 24

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        objectName: "dialog-card"
        color: Theme.surface
        radius: root.radius
        border.width: root.outlined ? 1 : 0
        border.color: Theme.line
    }
}
