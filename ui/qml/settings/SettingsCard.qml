pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// A titled section: the title above a rounded white card holding the rows.
ColumnLayout {
    id: root

    required property string title
    default property alias rows: card.data

    spacing: 8

    Label {
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.bold: true
        color: Colors.tertiaryInk
        Accessible.role: Accessible.Heading
        Accessible.name: root.title
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 8
        radius: 10
        color: Colors.background
        border.color: Colors.hairline

        ColumnLayout {
            id: card
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 4; leftMargin: 16; rightMargin: 16 }
            spacing: 0
        }
    }
}
