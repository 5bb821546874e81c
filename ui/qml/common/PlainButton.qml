pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// A text-only button in the accent, for secondary actions inside a card.
AbstractButton {
    id: root

    property color color: Colors.accent

    implicitWidth: contentItem.implicitWidth + 8
    implicitHeight: contentItem.implicitHeight + 8
    focusPolicy: Qt.StrongFocus
    opacity: pressed ? 0.7 : 1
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
        color: root.enabled ? root.color : Colors.tertiaryInk
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        color: "transparent"
        radius: 4
        border.width: root.visualFocus ? 2 : 0
        border.color: Colors.focusRing
    }
}
