// The root view: the sign-in screen or the home screen, switched with a 260 ms cross-fade.
import QtQuick
import Vexo.Theme
import Vexo.Screens

Rectangle {
    id: root

    property AppView app: null
    property Item current: null

    color: Theme.background

    Component {
        id: homeScreen
        HomeScreen {}
    }
    Component {
        id: signInGate
        SignInGate {}
    }

    function show() {
        if (!root.app)
            return;
        const old = root.current;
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
        onFinished: {
            if (fadeOut.target && fadeOut.target !== root.current)
                fadeOut.target.destroy();
        }
    }

    Connections {
        target: root.app
        function onScreenChanged() {
            root.show();
        }
    }
}
