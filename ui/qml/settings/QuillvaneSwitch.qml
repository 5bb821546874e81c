pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// An on/off switch that shows isOn and only asks for the other value: whoever owns
// the choice decides, so a refused change leaves the switch where it was. Disabled, it
// says why beside itself and to screen readers.
AbstractButton {
    id: root

    required property bool isOn
    property string stateText
    // Why the switch cannot be changed now; said while it is disabled.
    property string disabledReason
    readonly property bool saysWhyDisabled: !enabled && disabledReason !== ""
    readonly property real reasonWidth: Math.min(reason.implicitWidth, 240)
    signal toggleRequested(bool on)

    implicitWidth: saysWhyDisabled ? reasonWidth + 10 + track.width : track.width
    implicitHeight: Math.max(track.height, saysWhyDisabled ? reason.height : 0)
    focusPolicy: Qt.StrongFocus
    // Checkable, so that screen readers hear a check box and its state: Qt Quick sets a
    // button's role itself once a reader listens, over what Accessible.role says.
    checkable: true
    checked: isOn
    Accessible.name: text
    Accessible.description: saysWhyDisabled ? stateText + ". " + disabledReason : stateText
    Accessible.checkable: true
    Accessible.checked: isOn
    Accessible.onPressAction: if (root.enabled) root.clicked()
    Accessible.onToggleAction: if (root.enabled) root.clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    // A click flips checked at once; the owner of the choice decides what it shows.
    onClicked: {
        checked = Qt.binding(() => root.isOn);
        toggleRequested(!isOn);
    }

    contentItem: Item {}
    background: Item {
        Label {
            id: reason

            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: root.reasonWidth
            visible: root.saysWhyDisabled
            text: root.disabledReason
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignRight
            font.pixelSize: 12
            color: Colors.secondaryInk
            Accessible.ignored: true
        }
        Rectangle {
            id: track

            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 22
            radius: height / 2
            color: !root.enabled ? Colors.disabledFill : root.isOn ? Colors.accent : Colors.switchTrack

            Rectangle {
                width: 18
                height: 18
                radius: 9
                y: 2
                x: root.isOn ? parent.width - width - 2 : 2
                color: Colors.onAccent
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: -4
                radius: height / 2
                color: "transparent"
                border.width: 3
                border.color: Colors.focusRing
                visible: root.visualFocus
            }
        }
    }
}
