pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Quillvane
import "../history"

// Asks before a quit would lose dictated texts kept nowhere else. A window of its own,
// so that it shows when the quit comes from the tray with the main window closed.
// Keep Running has the focus: Enter or Escape right after it opens loses nothing.
Window {
    id: root

    required property QuitConfirmation confirmation

    title: Texts.text("shell.quit_question_title")
    width: 460
    height: Math.max(200, column.implicitHeight + 48)
    minimumWidth: 360
    minimumHeight: 180
    color: Colors.surface
    modality: Qt.ApplicationModal
    visible: confirmation !== null && confirmation.isAsking
    onVisibleChanged: {
        if (visible) {
            // Over the main window, where the quit was asked for.
            if (transientParent) {
                x = transientParent.x + (transientParent.width - width) / 2;
                y = transientParent.y + (transientParent.height - height) / 3;
            }
            requestActivate();
            keepRunning.forceActiveFocus(Qt.TabFocusReason);
        }
    }
    onClosing: root.confirmation.keepRunning()

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: root.confirmation.keepRunning()
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: Texts.text("shell.quit_question_title")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Colors.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.confirmation ? root.confirmation.message : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            color: Colors.secondaryInk
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 12

            QuillvaneActionButton {
                id: keepRunning
                text: Texts.text("shell.quit_keep_running")
                onClicked: root.confirmation.keepRunning()
            }
            DangerButton {
                text: Texts.text("shell.quit_anyway")
                onClicked: root.confirmation.quitAnyway()
            }
        }
    }
}
