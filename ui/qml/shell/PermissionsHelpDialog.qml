pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The application's own help on granting what dictation needs, for desktops with
// no settings page of their own for it.
Dialog {
    id: root

    required property PermissionsHelp help

    modal: true
    padding: 28
    width: 520
    title: help.title
    header: null
    background: Rectangle {
        color: Colors.background
        radius: 12
        border.color: Colors.hairline
    }
    onOpened: closeButton.forceActiveFocus()
    onClosed: help.close()

    Connections {
        target: root.help

        function onChanged() {
            if (root.help.isShown && !root.visible)
                root.open()
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 14

        Text {
            text: root.help.title
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Colors.ink
        }
        Text {
            Layout.fillWidth: true
            text: root.help.body
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            lineHeight: 1.2
            color: Colors.secondaryInk
        }
        QuillvaneActionButton {
            id: closeButton

            isPrimary: true
            text: Texts.text("onboarding.help_close")
            onClicked: root.close()
        }
    }
}
