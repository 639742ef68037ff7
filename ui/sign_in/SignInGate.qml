// The sign-in screen: the wordmark and the form card, with the intro on the first sign-in screen
// of a run (letters rise, the wordmark shrinks into place, the form fades in; a click or a key
// before 90 % runs it to the end in 280 ms).
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens

Item {
    id: root

    required property SignInView view
    readonly property bool playing: view ? view.playing : false
    property real t: playing ? 0 : 1
    property real startOffset: 0
    property bool measured: false

    function item(k) {
        return root.playing ? root.view.formItem(k, root.t) : 1;
    }

    NumberAnimation {
        id: intro
        target: root
        property: "t"
        from: 0
        to: 1
        duration: root.view ? root.view.introDuration : 0
        onFinished: {
            if (root.view)
                root.view.finishIntro();
        }
    }
    NumberAnimation {
        id: skip
        target: root
        property: "t"
        to: 1
        duration: root.view ? root.view.skipDuration : 0
        easing.type: Easing.OutCubic
        onFinished: {
            if (root.view)
                root.view.finishIntro();
        }
    }
    function skipIntro() {
        if (root.view && root.view.skips(intro.running, root.t)) {
            intro.stop();
            skip.from = root.t;
            skip.start();
        }
    }

    Timer {
        id: startLater
        interval: 0
        onTriggered: root.start()
    }
    Component.onCompleted: startLater.start()
    function start() {
        if (!root.view || !root.playing)
            return;
        if (Theme.reducedMotion) {
            root.view.finishIntro();
            return;
        }
        const centre = wordmark.mapToItem(root, 0, wordmark.height / 2).y;
        root.startOffset = root.height / 2 - centre;
        root.measured = true;
        skipOverlay.forceActiveFocus();
        intro.start();
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, form.implicitHeight + 76)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: form
            width: Math.min(420, root.width - 48)
            x: (parent.width - width) / 2
            y: Math.max(52, (root.height - implicitHeight) / 2)
            spacing: 22

            Row {
                id: wordmark
                Layout.alignment: Qt.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: "VEXO"
                spacing: 1
                opacity: root.playing && !root.measured ? 0 : 1
                transform: [
                    Scale {
                        origin.x: wordmark.width / 2
                        origin.y: wordmark.height / 2
                        xScale: root.playing ? 2.6 - 1.6 * root.view.wordmark(root.t) : 1
                        yScale: xScale
                    },
                    Translate {
                        y: root.playing ? root.startOffset * (1 - root.view.wordmark(root.t)) : 0
                    }
                ]
                Repeater {
                    model: ["V", "E", "X", "O"]
                    delegate: VexoText {
                        id: letter
                        required property string modelData
                        required property int index
                        text: modelData
                        size: 26
                        weight: 800
                        Accessible.ignored: true
                        opacity: root.playing ? root.view.letter(index, root.t) : 1
                        transform: Translate {
                            y: root.playing ? 32 * (1 - root.view.letter(letter.index, root.t)) : 0
                        }
                    }
                }
            }

            Rectangle {
                id: card
                Layout.fillWidth: true
                implicitHeight: cardColumn.implicitHeight + 48
                radius: 22
                color: Theme.surface
                border.width: 1
                border.color: Theme.hairline
                opacity: root.item(0)
                transform: Translate {
                    y: 14 * (1 - root.item(0))
                }

                ColumnLayout {
                    id: cardColumn
                    x: 24
                    y: 24
                    width: parent.width - 48
                    spacing: 14

                    VexoText {
                        text: qsTr("Sign in")
                        size: 22
                        weight: 700
                    }

                    Disclosure {
                        id: helpToggle
                        objectName: "help-toggle"
                        Layout.fillWidth: true
                        implicitHeight: 24
                        opacity: root.item(1)
                        expanded: !!(root.view && root.view.helpOpen)
                        name: helpText.text
                        onActivated: root.view.toggleHelp()
                        transform: Translate {
                            y: 14 * (1 - root.item(1))
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: helpText.text
                        Row {
                            spacing: 4
                            VexoText {
                                id: helpText
                                text: qsTr("What do I need to enter here?")
                                size: 14
                                color: root.view && root.view.helpOpen ? Theme.mutedInk : Theme.secondaryInk
                            }
                            VexoIcon {
                                glyph: Icons.expandMore
                                size: 18
                                color: helpText.color
                                rotation: root.view && root.view.helpOpen ? 180 : 0
                                Behavior on rotation {
                                    enabled: !Theme.reducedMotion
                                    NumberAnimation { duration: Theme.switchDuration; easing: Theme.ease }
                                }
                            }
                        }
                        TapHandler {
                            onTapped: root.view.toggleHelp()
                        }
                    }

                    Item {
                        id: help
                        objectName: "sign-in-help"
                        Layout.fillWidth: true
                        clip: true
                        implicitHeight: root.view && root.view.helpOpen ? helpColumn.implicitHeight : 0
                        Behavior on implicitHeight {
                            enabled: !Theme.reducedMotion
                            NumberAnimation { duration: Theme.switchDuration; easing: Theme.ease }
                        }
                        ColumnLayout {
                            id: helpColumn
                            width: parent.width
                            spacing: 8
                            VexoText {
                                text: qsTr("Your account number.")
                                size: 14
                                weight: 600
                            }
                            VexoText {
                                Layout.fillWidth: true
                                text: qsTr("It starts with VEXO and has 16 digits. You got it when you created your account. There is no email or password, the number is all you need.")
                                size: 13.5
                                color: Theme.mutedInk
                                wrapMode: Text.Wrap
                            }
                            VexoText {
                                text: "VEXO 3050 7712 6483 2091"
                                mono: true
                                size: 14
                            }
                            VexoText {
                                Layout.fillWidth: true
                                text: qsTr("Lost it? Nobody can recover it, us included. Create a new one below.")
                                size: 13.5
                                color: Theme.mutedInk
                                wrapMode: Text.Wrap
                            }
                        }
                    }

                    TextField {
                        id: field
                        objectName: "number-field"
                        Layout.fillWidth: true
                        opacity: root.item(2)
                        transform: Translate {
                            y: 14 * (1 - root.item(2))
                        }
                        // The hint gives way as soon as the field has the focus.
                        placeholderText: activeFocus ? "" : "VEXO 0000 0000 0000 0000"
                        selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0x55 / 255)
                        selectedTextColor: Theme.ink
                        cursorDelegate: Rectangle {
                            width: 2
                            color: Theme.accent
                            visible: field.activeFocus && field.cursorVisible
                        }
                        horizontalAlignment: TextInput.AlignHCenter
                        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData
                        font: Theme.vexoText(17, 500, true)
                        color: Theme.ink
                        placeholderTextColor: Theme.faintInk
                        background: Rectangle {
                            radius: 14
                            color: Theme.raisedSurface
                            border.width: 1
                            border.color: field.activeFocus ? Theme.accent : Theme.line
                        }
                        implicitHeight: 52
                        onTextEdited: {
                            const grouped = root.view.edit(text);
                            if (grouped !== text)
                                text = grouped;
                            cursorPosition = text.length;
                        }
                        onCursorPositionChanged: {
                            if (root.view)
                                root.view.selectionChanged();
                        }
                        onAccepted: root.view.enter()
                    }

                    Note {
                        visible: root.view ? root.view.error !== "" : false
                        Layout.fillWidth: true
                        icon: Icons.error
                        color: Theme.warning
                        text: root.view ? root.view.error : ""
                    }
                    RowLayout {
                        visible: (root.view ? root.view.serviceNeeded : false)
                        Layout.fillWidth: true
                        Note {
                            Layout.fillWidth: true
                            text: qsTr("VEXO needs its background service on this device to sign in.")
                        }
                        TextButton {
                            text: qsTr("Set up VEXO")
                            enabled: (root.view ? root.view.setUpEnabled : false)
                            onClicked: root.view.setUpService()
                        }
                    }

                    VexoButton {
                        objectName: "sign-in-button"
                        Layout.fillWidth: true
                        opacity: root.item(3)
                        transform: Translate {
                            y: 14 * (1 - root.item(3))
                        }
                        text: qsTr("Sign in")
                        enabled: (root.view ? root.view.signInEnabled : false)
                        onClicked: root.view.submit()
                    }
                    // One line when it fits the card, else the button under the question.
                    GridLayout {
                        Layout.alignment: Qt.AlignHCenter
                        columns: newTo.implicitWidth + create.implicitWidth + columnSpacing <= cardColumn.width ? 2 : 1
                        rowSpacing: 0
                        opacity: root.item(4)
                        // The rise is on the line's parts: a layout's own transform reads as
                        // positioning a managed item.
                        VexoText {
                            id: newTo
                            transform: Translate {
                                y: 14 * (1 - root.item(4))
                            }
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("New to VEXO?")
                            size: 14
                            color: Theme.secondaryInk
                        }
                        TextButton {
                            id: create
                            objectName: "create-button"
                            transform: Translate {
                                y: 14 * (1 - root.item(4))
                            }
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("Create an account number")
                            enabled: (root.view ? root.view.createEnabled : false)
                            onClicked: root.view.create()
                        }
                    }
                }
            }
        }
    }

    // While the intro plays it takes every click and key.
    Item {
        id: skipOverlay
        objectName: "intro-skip"
        anchors.fill: parent
        visible: root.playing
        focus: root.playing
        Keys.onPressed: event => {
            event.accepted = true;
            root.skipIntro();
        }
        MouseArea {
            anchors.fill: parent
            onPressed: root.skipIntro()
        }
    }

    Component {
        id: newNumber
        NewNumberDialog {
            Component.onCompleted: open()
            onClosed: destroy()
        }
    }
    Connections {
        target: root.view
        function onNewNumber(dialog) {
            newNumber.createObject(root, {
                dialog: dialog
            });
        }
    }
}
