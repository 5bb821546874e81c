pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// A button whose press deletes something: filled with the danger colour.
AbstractButton {
    id: root

    implicitWidth: Math.max(80, contentItem.implicitWidth + 28)
    implicitHeight: 38
    focusPolicy: Qt.StrongFocus
    opacity: pressed ? 0.85 : 1
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (root.enabled) root.clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: root.enabled ? Colors.onAccent : Colors.tertiaryInk
    }
    background: Rectangle {
        radius: 8
        color: root.enabled ? Colors.danger : Colors.disabledFill

        Rectangle {
            anchors.fill: parent
            anchors.margins: -5
            radius: 11
            color: "transparent"
            border.width: 3
            border.color: Colors.focusRing
            visible: root.visualFocus
        }
    }
}
