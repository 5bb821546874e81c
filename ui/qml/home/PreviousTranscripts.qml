pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// Texts kept from earlier dictations, each with its copy and save buttons, behind a
// disclosure that starts closed.
ColumnLayout {
    id: root

    readonly property PTTController controller: AppServices.pushToTalk
    property bool isExpanded: false

    spacing: 8

    AbstractButton {
        id: disclosure

        focusPolicy: Qt.StrongFocus
        implicitWidth: header.implicitWidth + 8
        implicitHeight: header.implicitHeight + 8
        text: Texts.text("ptt.previous_transcripts_title")
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: root.isExpanded
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: root.isExpanded = !root.isExpanded

        background: Rectangle {
            color: "transparent"
            radius: 4
            border.width: disclosure.visualFocus ? 2 : 0
            border.color: Colors.focusRing
        }
        contentItem: RowLayout {
            id: header

            spacing: 8

            Text {
                text: root.isExpanded ? "▾" : "▸"
                color: Colors.secondaryInk
                font.pixelSize: 12
            }
            Text {
                text: disclosure.text
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Colors.ink
            }
            Text {
                text: root.controller.preservedTranscripts.count
                font.pixelSize: 12
                color: Colors.secondaryInk
            }
        }
    }

    Repeater {
        model: root.isExpanded ? root.controller.preservedTranscripts : null

        delegate: Rectangle {
            id: entry

            required property var transcriptId
            required property string text
            required property bool wasCopied
            required property bool wasSaved

            Layout.fillWidth: true
            implicitHeight: row.implicitHeight + 24
            radius: 8
            color: Colors.surface

            RowLayout {
                id: row

                anchors.fill: parent
                anchors.margins: 12
                spacing: 12

                Label {
                    Layout.fillWidth: true
                    text: entry.text
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Colors.ink
                }
                QuillvaneActionButton {
                    text: Texts.text(entry.wasCopied ? "ptt.copied" : "ptt.copy")
                    Accessible.name: Texts.text(entry.wasCopied ? "ptt.copied" : "ptt.copy_preserved_transcript")
                    onClicked: root.controller.copyPreservedTranscript(entry.transcriptId)
                }
                QuillvaneActionButton {
                    visible: AppServices.historyStore !== null
                    enabled: !entry.wasSaved
                    text: Texts.text(entry.wasSaved ? "ptt.saved_entry" : "ptt.save_to_history")
                    onClicked: root.controller.savePreservedTranscript(entry.transcriptId)
                }
            }
        }
    }
}
