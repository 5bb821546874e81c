pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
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
        color: root.primary ? "white" : "#1F5C45"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 36
        radius: 8
        color: root.primary ? (root.down ? "#174836" : "#1F5C45") : (root.down ? "#E4EFE7" : "white")
        border.color: root.primary ? "transparent" : "#DBDED6"
    }
}
