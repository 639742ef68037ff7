// Shown until the UI's root view is hosted here.
import QtQuick

Rectangle {
    color: "#0b0a0c"

    Text {
        anchors.centerIn: parent
        color: "#f2f0f4"
        font.pixelSize: 20
        text: "VEXO"
    }
}
