pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// Push-to-talk in the main window: the status, the text heard so far, the last
// dictation's text, and the ways out of a dictation that did not end in its field.
// Which section shows is the view model's choice.
ColumnLayout {
    id: root

    readonly property PTTController controller: AppServices.pushToTalk
    readonly property PushToTalkViewModel view: AppServices.shell.pushToTalkView
    readonly property TranscriptionModel model: AppServices.transcriptionModel
    // With a close button, as the window's own push-to-talk screen.
    property bool closable: false

    signal closeRequested()

    spacing: 14

    RowLayout {
        Layout.fillWidth: true

        Text {
            Layout.fillWidth: true
            text: Texts.text("ptt.overlay_title")
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Colors.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        IconButton {
            visible: root.closable
            enabled: !root.controller.isCapturing
            symbol: "xmark"
            text: Texts.text("ptt.close")
            onClicked: root.closeRequested()
        }
    }

    RowLayout {
        visible: root.view.section !== PushToTalkViewModel.Finalizing
        spacing: 8

        Symbol {
            implicitWidth: 16
            implicitHeight: 16
            name: "mic"
            color: root.controller.isCapturing ? Colors.danger : Colors.secondaryInk
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            text: root.view.displayedStatus
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            color: Colors.ink
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }
    }

    // Recognising the whole recording.
    ColumnLayout {
        visible: root.view.section === PushToTalkViewModel.Finalizing
        spacing: 12

        // Read-only text rather than a label, so that a screen reader reads the words
        // under their accessibility label.
        TextArea {
            Layout.fillWidth: true
            Layout.minimumHeight: 56
            text: root.controller.partialText
            textFormat: TextEdit.PlainText
            readOnly: true
            wrapMode: TextEdit.Wrap
            padding: 0
            color: Colors.ink
            background: null
            Accessible.name: Texts.text("ptt.partial_accessibility_label")
        }
        RowLayout {
            spacing: 8

            BusyIndicator {
                implicitWidth: 20
                implicitHeight: 20
                running: visible && !AppServices.shell.reducesMotion
            }
            Label {
                text: root.view.displayedStatus
                textFormat: Text.PlainText
                color: Colors.ink
            }
        }
    }

    // Recording.
    ColumnLayout {
        visible: root.view.section === PushToTalkViewModel.Capturing
        spacing: 12

        TextArea {
            Layout.fillWidth: true
            text: root.controller.partialText
            placeholderText: Texts.text("ptt.partial_placeholder")
            placeholderTextColor: Colors.secondaryInk
            textFormat: TextEdit.PlainText
            readOnly: true
            wrapMode: TextEdit.Wrap
            padding: 0
            color: Colors.ink
            background: null
            Accessible.name: Texts.text("ptt.partial_accessibility_label")
            Accessible.description: Texts.text("ptt.partial_accessibility_hint")
        }
        RowLayout {
            spacing: 12

            QuillvaneActionButton {
                isPrimary: true
                text: Texts.text("ptt.stop")
                onClicked: root.controller.finishCapture()
            }
            QuillvaneActionButton {
                text: Texts.text("ptt.cancel")
                onClicked: root.controller.cancel()
            }
        }
    }

    // Nothing was heard, and the audio is kept.
    ColumnLayout {
        visible: root.view.section === PushToTalkViewModel.NoSpeechRetry
        spacing: 10

        Label {
            Layout.fillWidth: true
            text: root.controller.recoveryStatus
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Colors.ink
        }
        RowLayout {
            spacing: 12

            QuillvaneActionButton {
                enabled: !root.controller.isRecovering
                text: Texts.text("ptt.retry_recognition")
                onClicked: root.controller.retryRecognition()
            }
            QuillvaneActionButton {
                enabled: !root.controller.isRecovering
                text: Texts.text("ptt.discard_attempt")
                onClicked: root.controller.discardAttempt()
            }
        }
        Label {
            Layout.fillWidth: true
            text: Texts.text("ptt.no_speech_new_capture_hint")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Colors.secondaryInk
        }
        QuillvaneActionButton {
            enabled: root.view.canStartNewCapture
            text: Texts.text("ptt.start_new_capture")
            Accessible.description: Texts.text("ptt.no_speech_new_capture_accessibility_hint")
            onClicked: root.controller.requestCapture(false)
        }
    }

    // A text, audio to recognise again, or a recording that failed.
    ColumnLayout {
        visible: root.view.section === PushToTalkViewModel.Result
        spacing: 10

        TextArea {
            Layout.fillWidth: true
            Layout.minimumHeight: 100
            visible: root.controller.finalText !== ""
            text: root.controller.finalText
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            padding: 10
            color: Colors.ink
            background: Rectangle {
                radius: 8
                color: Colors.surface
            }
            Accessible.name: Texts.text("ptt.final_accessibility_label")
        }
        Label {
            Layout.fillWidth: true
            visible: root.controller.finalText !== "" && text !== ""
            text: root.view.finalLanguageText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Colors.secondaryInk
        }
        Label {
            Layout.fillWidth: true
            visible: root.controller.finalText === "" && root.view.canRetryRecognition
            text: Texts.text("ptt.no_final_transcript")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Colors.secondaryInk
        }
        Label {
            Layout.fillWidth: true
            visible: text !== ""
            text: root.controller.recoveryStatus
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Colors.secondaryInk
        }
        RowLayout {
            spacing: 12

            QuillvaneActionButton {
                visible: root.view.canRetryRecognition
                enabled: !root.controller.isRecovering
                text: Texts.text("ptt.retry_recognition")
                onClicked: root.controller.retryRecognition()
            }
            QuillvaneActionButton {
                visible: root.view.canRetryRecognition
                enabled: !root.controller.isRecovering
                text: Texts.text("ptt.discard_attempt")
                onClicked: root.controller.discardAttempt()
            }
            QuillvaneActionButton {
                visible: root.view.hasRecoveryText
                text: Texts.text("ptt.copy")
                onClicked: root.controller.copyRecoveryText()
            }
            QuillvaneActionButton {
                visible: root.controller.canSetResultAside
                text: Texts.text("ptt.set_aside")
                Accessible.description: root.view.hasRecoveryText ? Texts.text("ptt.set_aside_hint") : ""
                onClicked: root.controller.setResultAside()
            }
            QuillvaneActionButton {
                visible: !root.view.canRetryRecognition && !root.view.hasRecoveryText && root.view.canStartNewCapture
                isPrimary: true
                text: Texts.text("ptt.start")
                onClicked: root.controller.requestCapture(false)
            }
        }
    }

    QuillvaneActionButton {
        visible: root.view.section === PushToTalkViewModel.Idle && root.view.canStartNewCapture
        isPrimary: true
        text: Texts.text("ptt.start")
        onClicked: root.controller.requestCapture(false)
    }

    Label {
        Layout.fillWidth: true
        text: Texts.text("ptt.inline_instructions").arg(root.view.keyCapText)
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Colors.secondaryInk
    }
    RowLayout {
        visible: root.view.showsModelStatus
        spacing: 8

        Label {
            text: root.model.status
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Colors.secondaryInk
        }
        PlainButton {
            visible: !root.model.isLoading
            text: Texts.text("transcription.retry_model")
            onClicked: root.model.loadModelIfNeeded()
        }
    }
    Label {
        Layout.fillWidth: true
        visible: root.view.showsCaptureBusyNote
        text: Texts.text("ptt.capture_busy_note")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Colors.secondaryInk
    }
    Label {
        Layout.fillWidth: true
        visible: root.view.showsPrivacyNote
        text: Texts.text("ptt.inline_local_note")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: Colors.tertiaryInk
    }
}
