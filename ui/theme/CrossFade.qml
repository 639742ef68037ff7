// A layer that fades in while `shown` and out otherwise, with the screens' cross-fade; hidden
// once faded out, and at once under reduced motion.
import QtQuick
import Vexo.Theme

Item {
    property bool shown: false

    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity {
        enabled: !Theme.reducedMotion
        NumberAnimation {
            duration: Theme.switchDuration
            easing: Theme.ease
        }
    }
}
