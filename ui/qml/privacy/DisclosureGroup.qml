pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// A "what's sent" line that reveals its text when pressed.
ColumnLayout {
    id: root

    required property string title
    required property string details
    property bool isExpanded: false

    spacing: 6

    PlainButton {
        id: toggle
        text: (root.isExpanded ? "▾  " : "▸  ") + root.title
        Accessible.name: root.title
        onClicked: root.isExpanded = !root.isExpanded
    }
    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        visible: root.isExpanded
        text: root.details
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        lineHeight: 1.15
        color: Colors.secondaryInk
    }
}
