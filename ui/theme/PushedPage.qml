// A page pushed over the narrow column: the header with its back button and title, then the
// body, scrolled. The page's object closes once the page is taken off the stack.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vexo.Theme

Item {
    id: root

    property var page: null
    property string title
    default property alias body: column.data

    StackView.onRemoved: {
        if (root.page)
            root.page.close();
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            x: Math.max(16, (parent.width - width) / 2)
            width: Math.min(460, root.width - 32)

            ScreenHeader {
                Layout.fillWidth: true
                title: root.title
                navigator: root.StackView.view
            }
        }
    }
}
