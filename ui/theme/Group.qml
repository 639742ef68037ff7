// A card of rows: radius 18 on the surface, a hairline border, and a hairline divider (indented
// 16) above every visible row but the first. Rows are the card's children, laid out in a column.
import QtQuick
import Vexo.Theme

Item {
    id: root

    default property alias rows: column.data
    readonly property int dividerCount: dividers.count

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: Theme.surface
    }

    Column {
        id: column
        width: root.width
        spacing: 1
    }

    Repeater {
        id: dividers

        // The tops of the rows that take space, all but the first.
        readonly property var tops: {
            const ys = [];
            let first = true;
            for (let i = 0; i < column.children.length; ++i) {
                const row = column.children[i];
                if (!row.visible || row.height <= 0)
                    continue;
                if (!first)
                    ys.push(row.y - 1);
                first = false;
            }
            return ys;
        }

        model: tops
        delegate: Rectangle {
            required property real modelData
            x: 16
            y: modelData
            width: parent ? parent.width - 16 : 0
            height: 1
            color: Theme.hairline
        }
    }

    CornerMask {
        anchors.fill: parent
        radius: 18
        color: Theme.background
    }

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: "transparent"
        border.width: 1
        border.color: Theme.hairline
    }
}
