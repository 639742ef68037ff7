// The home screen's status block: the power button, the title (switched with a slide and
// fade), the detail, the location part while connected, and the service, exposure, "Connect to",
// "Add time", service-error and "Try again" parts, each only when the home state says so.
import QtQuick
import QtQuick.Layouts
import Vexo.Theme
import Vexo.Screens
import Vexo.Widgets

ColumnLayout {
    id: root

    required property HomeView home
    property real size: 176

    spacing: 14

    PowerButton {
        objectName: "power-button"
        Layout.alignment: Qt.AlignHCenter
        size: root.size
        look: (root.home ? root.home.power : 4)
        label: (root.home ? root.home.powerLabel : "")
        actionEnabled: !!(root.home && root.home.powerEnabled)
        onActivated: root.home.pressPower()
    }

    // The title: the old one slides down and fades in the first 40 % of 420 ms, the new one rises
    // into place in the last 60 %.
    Item {
        id: titleBox
        Layout.fillWidth: true
        implicitHeight: shown.implicitHeight
        property string current: (root.home ? root.home.title : "")
        onCurrentChanged: {
            if (!root.home || !root.home.titleMoves(shown.text, current)) {
                leaving.text = current;
                shown.text = current;
                return;
            }
            leaving.text = shown.text;
            shown.text = current;
            titleSwitch.restart();
        }
        Component.onCompleted: {
            shown.text = current;
            leaving.text = current;
        }

        VexoText {
            id: leaving
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            size: 30
            weight: 700
            tracking: -0.9
            lineHeight: 1.1
            opacity: 0
        }
        VexoText {
            id: shown
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            size: 30
            weight: 700
            tracking: -0.9
            lineHeight: 1.1
            wrapMode: Text.Wrap
        }
        SequentialAnimation {
            id: titleSwitch
            ParallelAnimation {
                NumberAnimation { target: leaving; property: "opacity"; from: 1; to: 0; duration: root.home ? root.home.titleLeaveDuration : 0 }
                NumberAnimation { target: leaving; property: "y"; from: 0; to: leaving.height * 0.35; duration: root.home ? root.home.titleLeaveDuration : 0 }
                PropertyAction { target: shown; property: "opacity"; value: 0 }
            }
            ParallelAnimation {
                NumberAnimation { target: shown; property: "opacity"; from: 0; to: 1; duration: root.home ? root.home.titleEnterDuration : 0; easing: Theme.ease }
                NumberAnimation { target: shown; property: "y"; from: shown.height * 0.35; to: 0; duration: root.home ? root.home.titleEnterDuration : 0; easing: Theme.ease }
            }
        }
    }

    VexoText {
        visible: (root.home ? root.home.detail : "") !== ""
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: (root.home ? root.home.detail : "")
        size: 15.5
        lineHeight: 1.45
        color: Theme.mutedInk
        wrapMode: Text.Wrap
    }

    // The location part, while connected, on the power button's axis.
    ColumnLayout {
        objectName: "location-part"
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        visible: opacity > 0
        opacity: (root.home && root.home.locationPart) ? 1 : 0
        Behavior on opacity {
            enabled: !Theme.reducedMotion
            NumberAnimation { duration: Theme.switchDuration }
        }

        LocationButton {
            objectName: "location-button"
            visible: !!(root.home && root.home.location)
            Layout.alignment: Qt.AlignHCenter
            look: (root.home ? (root.home.location ?? ({})) : ({}))
            onPicked: root.home.pickLocation()
        }
        Row {
            visible: !(root.home && root.home.location) && !!(root.home && root.home.country)
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            CountryFlag {
                visible: (root.home && root.home.country) ? !!(root.home && root.home.country).flag : false
                code: (root.home && root.home.country) ? ((root.home && root.home.country).flag ?? "") : ""
                width: 24
                height: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            VexoText {
                text: (root.home && root.home.country) ? (root.home && root.home.country).name : ""
                size: 19
                weight: 600
                color: Theme.mutedInk
            }
        }
        VexoText {
            objectName: "server-host"
            visible: !!(root.home && root.home.serverHost)
            Layout.alignment: Qt.AlignHCenter
            text: (root.home ? root.home.serverHost : "")
            mono: true
            size: 15
            color: Theme.secondaryInk
        }
        VexoText {
            objectName: "clock"
            visible: !!(root.home && root.home.clock)
            Layout.alignment: Qt.AlignHCenter
            text: (root.home ? root.home.clock : "")
            mono: true
            size: 22
            weight: 500
            tracking: 1.0
        }
        VexoText {
            objectName: "disconnects-in"
            visible: !!(root.home && root.home.disconnectsIn)
            Layout.alignment: Qt.AlignHCenter
            text: (root.home ? root.home.disconnectsIn : "")
            size: 13.5
            color: Theme.secondaryInk
        }
    }

    VexoButton {
        visible: !!(root.home && root.home.serviceButton)
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 240
        text: (root.home ? root.home.serviceButton : "")
        enabled: !!(root.home && root.home.serviceButtonEnabled)
        onClicked: root.home.installService()
    }

    Row {
        id: exposure
        visible: !!(root.home && root.home.exposure)
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        CountryFlag {
            visible: (root.home && root.home.exposure) ? !!(root.home && root.home.exposure).flag : false
            code: (root.home && root.home.exposure) ? ((root.home && root.home.exposure).flag ?? "") : ""
            width: 22
            height: 22 * 2 / 3
            anchors.verticalCenter: parent.verticalCenter
        }
        VexoText {
            visible: (root.home && root.home.exposure) ? !!(root.home && root.home.exposure).country : false
            text: (root.home && root.home.exposure) ? ((root.home && root.home.exposure).country ?? "") : ""
            size: 15
            weight: 600
            color: Theme.mutedInk
        }
        VexoText {
            text: (root.home && root.home.exposure) ? (root.home && root.home.exposure).ip : ""
            mono: true
            size: 14
            color: Theme.warning
        }
        HoverHandler {
            id: exposureHover
        }
        VexoToolTip {
            visible: exposureHover.hovered
            text: qsTr("Asked from VEXO, not logged. IP location by DB-IP.")
        }
    }

    ColumnLayout {
        visible: !!(root.home && root.home.connectTo)
        Layout.alignment: Qt.AlignHCenter
        spacing: 6
        VexoText {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Connect to")
            size: 12.5
            weight: 600
            color: Theme.faintInk
        }
        LocationButton {
            Layout.alignment: Qt.AlignHCenter
            look: (root.home ? (root.home.connectTo ?? ({})) : ({}))
            onPicked: root.home.pickLocation()
        }
    }

    VexoButton {
        visible: !!(root.home && root.home.addTimeShown)
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 240
        text: qsTr("Add time")
        onClicked: root.home.addTime()
    }

    Note {
        visible: !!(root.home && root.home.serviceError)
        Layout.fillWidth: true
        icon: Icons.error
        color: Theme.warning
        text: (root.home ? root.home.serviceError : "")
    }

    TextButton {
        visible: !!(root.home && root.home.tryAgainShown)
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Try again")
        enabled: !!(root.home && root.home.tryAgainEnabled)
        onClicked: root.home.tryAgain()
    }
}
