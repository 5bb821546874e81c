pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// Push-to-talk in the main window: what it is doing, the text heard so far, and the
// last dictation's text with its way out when it could not be inserted.
Column {
    id: root

    required property PTTController controller

    spacing: 10
    width: 640

    Label {
        width: root.width
        text: root.controller.status
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: "#1C2621"
    }
    // Read-only text rather than a label, so that a screen reader reads the words under
    // their accessibility label.
    TextArea {
        width: root.width
        visible: root.controller.isCapturing || root.controller.isFinalizing
        text: root.controller.partialText
        placeholderText: Texts.text("ptt.partial_placeholder")
        readOnly: true
        wrapMode: TextEdit.Wrap
        horizontalAlignment: TextEdit.AlignHCenter
        color: "#1C2621"
        background: null
        Accessible.name: Texts.text("ptt.partial_accessibility_label")
    }
    TextArea {
        width: root.width
        visible: root.controller.finalText !== ""
        text: root.controller.finalText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: "#1C2621"
        background: Rectangle {
            color: "#E4EFE7"
            radius: 8
        }
        Accessible.name: Texts.text("ptt.final_accessibility_label")
    }
    Label {
        width: root.width
        visible: text !== ""
        text: root.controller.recoveryStatus
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: "#5C6961"
    }
    AccessibleButton {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.controller.hasRecoveryText
        text: Texts.text("ptt.copy")
        onClicked: root.controller.copyRecoveryText()
    }
}
