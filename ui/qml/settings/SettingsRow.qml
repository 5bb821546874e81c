pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// A row: its title above its description, its state or control on the right. The
// texts get the width the controls leave, so a long description wraps in its row.
Item {
    id: root

    required property string title
    property string description
    default property alias trailing: trailingItems.data

    Layout.fillWidth: true
    implicitHeight: Math.max(texts.implicitHeight, trailingItems.implicitHeight) + 24

    ColumnLayout {
        id: texts
        anchors.left: parent.left
        anchors.right: trailingItems.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Label {
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Colors.ink
        }
        Label {
            Layout.fillWidth: true
            visible: root.description !== ""
            text: root.description
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Colors.secondaryInk
        }
    }
    Row {
        id: trailingItems
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
