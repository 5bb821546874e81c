pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane
import "../controls"

// The screens' button: a filled accent button for the main action, an outlined one
// otherwise; one a screen reader can press.
AccessibleButton {
    id: root

    property bool primary: false

    padding: 10
    leftPadding: 18
    rightPadding: 18
    font.pixelSize: 14
    font.weight: Font.DemiBold
    opacity: enabled ? 1.0 : 0.5

    contentItem: Label {
        text: root.text
        font: root.font
        color: root.primary ? Colors.onAccent : Colors.accent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 36
        radius: 8
        color: root.primary ? (root.down ? Colors.accentPressed : Colors.accent) : (root.down ? Colors.accentWash : Colors.background)
        border.color: root.primary ? "transparent" : Colors.hairline
    }
}
