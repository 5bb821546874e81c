pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// An on/off switch that shows isOn and only asks for the other value: whoever owns
// the choice decides, so a refused change leaves the switch where it was.
AbstractButton {
    id: root

    required property bool isOn
    property string stateText
    signal toggleRequested(bool on)

    implicitWidth: 40
    implicitHeight: 22
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.description: stateText
    Accessible.checkable: true
    Accessible.checked: isOn
    Accessible.onPressAction: if (root.enabled) root.clicked()
    Accessible.onToggleAction: if (root.enabled) root.clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: toggleRequested(!isOn)

    contentItem: Item {}
    background: Rectangle {
        radius: height / 2
        color: !root.enabled ? Colors.disabledFill : root.isOn ? Colors.accent : "#97A099"

        Rectangle {
            width: 18
            height: 18
            radius: 9
            y: 2
            x: root.isOn ? parent.width - width - 2 : 2
            color: "white"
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
