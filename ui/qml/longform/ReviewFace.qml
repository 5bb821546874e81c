pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// A finished or opened recording: whether it is saved, what it was, the transcript to
// correct, and copy.
ColumnLayout {
    id: root

    required property LongFormViewModel view
    readonly property LongFormCaptureController controller: view.controller

    signal done()

    spacing: 14

    FaceHeader {
        Layout.fillWidth: true
        eyebrow: Texts.text("longform.eyebrow_review")
        title: Texts.text("longform.review_title")
        subtitle: root.view.reviewSubtitle
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        Rectangle {
            Layout.preferredHeight: 24
            Layout.preferredWidth: savedText.implicitWidth + 34
            radius: 12
            color: root.controller.isTranscriptSaved ? Colors.accentWash : Colors.disabledFill
            Row {
                anchors.centerIn: parent
                spacing: 5
                Symbol {
                    width: 14
                    height: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.controller.isTranscriptSaved ? "checkmark" : "exclamationmark.triangle"
                    color: root.controller.isTranscriptSaved ? Colors.accent : Colors.danger
                }
                Label {
                    id: savedText
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.view.savedLabel
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: root.controller.isTranscriptSaved ? Colors.accent : Colors.danger
                }
            }
        }
        Label {
            Layout.fillWidth: true
            text: root.view.reviewMetadata
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Colors.secondaryInk
        }
    }

    PreservingTranscriptEditor {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 200
        text: root.controller.transcript
        accessibleName: Texts.text("longform.transcript_accessibility")
        accessibleHint: Texts.text("longform.transcript_hint")
        onEdited: text => root.view.editTranscript(text)
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        QuillvaneActionButton {
            isPrimary: true
            text: Texts.text("longform.copy_transcript")
            enabled: root.controller.hasTranscriptText
            onClicked: root.view.copyTranscript()
        }
        Label {
            text: root.view.copyFeedback
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Colors.accent
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item { Layout.fillWidth: true }
        QuillvaneActionButton {
            visible: root.view.showsRetrySave
            text: Texts.text("longform.retry_save")
            onClicked: root.view.retrySave()
        }
        QuillvaneActionButton {
            text: Texts.text("longform.done")
            onClicked: root.done()
        }
    }
}
