pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// The screens' button: primary filled with the accent, secondary white with a
// hairline; a ring outside it while it has the keyboard focus.
AbstractButton {
    id: root

    property bool isPrimary: false

    implicitWidth: Math.max(80, contentItem.implicitWidth + 28)
    implicitHeight: 42
    focusPolicy: Qt.StrongFocus
    opacity: pressed ? 0.85 : 1
    Accessible.role: Accessible.Button
    Accessible.name: text
    // Qt 6.4's buttons do not act on an assistive technology's press by themselves.
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: !root.enabled ? Colors.tertiaryInk : root.isPrimary ? Colors.onAccent : Colors.ink
    }
    background: Rectangle {
        radius: 8
        color: !root.enabled ? Colors.disabledFill : root.isPrimary ? Colors.accent : Colors.background
        border.width: root.isPrimary ? 0 : 1
        border.color: Colors.hairline

        Rectangle {
            anchors.fill: parent
            anchors.margins: -6
            radius: 10
            color: "transparent"
            border.width: 3
            border.color: Colors.focusRing
            visible: root.visualFocus
        }
    }
}
