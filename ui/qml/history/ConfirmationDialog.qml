pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// A question before something is deleted. Cancel has the focus, so Enter or Space
// right after it opens deletes nothing; Escape cancels too.
Dialog {
    id: root

    property string message
    property string actionText
    signal confirmed()
    signal canceled()

    anchors.centerIn: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 48 : 440)
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 24

    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    onRejected: root.canceled()

    Overlay.modal: Rectangle { color: Colors.scrim }
    background: Rectangle {
        radius: 12
        color: Colors.background
        border.color: Colors.hairline
    }
    header: Label {
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        topPadding: 24
        leftPadding: 24
        rightPadding: 24
        font.pixelSize: 17
        font.weight: Font.DemiBold
        color: Colors.ink
    }

    contentItem: ColumnLayout {
        spacing: 20

        Label {
            Layout.fillWidth: true
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            color: Colors.secondaryInk
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 12

            QuillvaneActionButton {
                id: cancelButton
                text: Texts.text("history.cancel")
                onClicked: root.reject()
            }
            DangerButton {
                text: root.actionText
                onClicked: {
                    root.close();
                    root.confirmed();
                }
            }
        }
    }
}
