pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// A 22 × 22 symbol button; its text is only its accessible name and tooltip.
AbstractButton {
    id: root

    required property string symbol

    implicitWidth: 22
    implicitHeight: 22
    focusPolicy: Qt.StrongFocus
    opacity: pressed ? 0.7 : 1
    Accessible.role: Accessible.Button
    Accessible.name: text
    // Qt 6.4's buttons do not act on an assistive technology's press by themselves.
    Accessible.onPressAction: if (enabled) clicked()
    ToolTip.visible: hovered
    ToolTip.text: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Symbol {
        name: root.symbol
        color: root.enabled ? Colors.secondaryInk : Colors.tertiaryInk
    }
    background: Rectangle {
        radius: 4
        color: root.hovered ? Colors.accentWash : "transparent"
        border.width: root.visualFocus ? 2 : 0
        border.color: Colors.focusRing
    }
}
