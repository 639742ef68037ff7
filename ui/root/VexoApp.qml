// The root view: the sign-in screen or the home screen, switched with a 260 ms cross-fade.
import QtQuick
import Vexo.Theme
import Vexo.Screens

Rectangle {
    id: root

    property AppView app: null
    property Item current: null
    property Item leaving: null  // the screen fading out
    property QtObject newNumberShown: null

    color: Theme.background

    Component {
        id: homeScreen
        HomeScreen {}
    }
    Component {
        id: signInGate
        SignInGate {}
    }

    // A switch during the cross-fade ends the screen that was fading out at once: only the
    // screen shown and the one leaving it exist.
    function dropLeaving() {
        fade.stop();
        if (root.leaving)
            root.leaving.destroy();
        root.leaving = null;
    }

    function show() {
        if (!root.app)
            return;
        root.dropLeaving();
        const old = root.current;
        if (old)
            old.enabled = false;  // a leaving screen takes no clicks
        root.current = root.app.home ? homeScreen.createObject(root, {
            home: root.app.home,
            width: root.width,
            height: root.height
        }) : signInGate.createObject(root, {
            view: root.app.signIn,
            width: root.width,
            height: root.height
        });
        if (!old)
            return;
        if (Theme.reducedMotion) {
            old.destroy();
            return;
        }
        root.current.opacity = 0;
        root.leaving = old;
        fadeIn.target = root.current;
        fadeOut.target = old;
        fade.restart();
    }

    onWidthChanged: if (current) current.width = width
    onHeightChanged: if (current) current.height = height
    Component.onCompleted: show()
    onAppChanged: show()

    ParallelAnimation {
        id: fade
        NumberAnimation {
            id: fadeIn
            property: "opacity"
            to: 1
            duration: Theme.switchDuration
            easing: Theme.ease
        }
        NumberAnimation {
            id: fadeOut
            property: "opacity"
            to: 0
            duration: Theme.switchDuration
            easing: Theme.ease
        }
        onFinished: root.dropLeaving()
    }

    // Built only while a new number waits to be acknowledged.
    Component {
        id: newNumberDialog
        NewNumberShown {
            onClosed: destroy()
        }
    }
    function showNewNumber() {
        if (root.app && root.app.newNumber && !root.newNumberShown)
            root.newNumberShown = newNumberDialog.createObject(root, {
                app: root.app
            });
    }

    Connections {
        target: root.app
        function onScreenChanged() {
            root.show();
        }
        function onNewNumberChanged() {
            root.showNewNumber();
        }
    }
}
