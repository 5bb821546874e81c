pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// One entry of a short list in a card: its text, and a button that removes it and
// tells a screen reader what it removes.
Item {
    id: root

    required property string title
    required property string removeName
    signal remove()

    Layout.fillWidth: true
    implicitHeight: Math.max(label.implicitHeight, button.implicitHeight) + 6

    Label {
        id: label
        anchors.left: parent.left
        anchors.right: button.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Colors.ink
    }
    PlainButton {
        id: button
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: Texts.text("settings.remove")
        Accessible.name: root.removeName
        onClicked: root.remove()
    }
}
