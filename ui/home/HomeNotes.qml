// The notes under the status block; a note with a button is a row with the button at the end.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens
import "NoteIcon.js" as NoteIcon

ColumnLayout {
    id: root

    required property HomeView home
    readonly property list<var> notes: home ? home.notes : []

    spacing: 12

    Repeater {
        model: root.notes
        delegate: RowLayout {
            id: note
            required property var modelData
            Layout.fillWidth: true
            spacing: 12
            Note {
                Layout.fillWidth: true
                text: note.modelData.text
                icon: NoteIcon.glyph(Icons, note.modelData.icon)
                color: note.modelData.warning ? Theme.warning : Theme.secondaryInk
            }
            TextButton {
                visible: note.modelData.action !== ""
                text: note.modelData.actionLabel
                enabled: note.modelData.actionEnabled
                onClicked: root.home.noteAction(note.modelData.action)
            }
        }
    }
}
