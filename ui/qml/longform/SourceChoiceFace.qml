pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// Before a recording: what to listen to, and Continue once the model and the
// microphone are free.
ColumnLayout {
    id: root

    required property LongFormViewModel view
    readonly property LongFormCaptureController controller: view.controller

    signal cancelled()

    spacing: 18

    FaceHeader {
        Layout.fillWidth: true
        eyebrow: Texts.text("longform.eyebrow_before")
        title: Texts.text("longform.source_question")
        subtitle: Texts.text("longform.source_subtitle")
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.maximumWidth: 640
        spacing: 12

        SourceOption {
            Layout.fillWidth: true
            symbol: "mic"
            title: Texts.text("longform.source_microphone")
            detail: Texts.text("longform.source_microphone_detail")
            checked: root.view.selectedSourceIndex === 0
            enabled: root.view.canChooseSource
            onClicked: root.view.chooseSource(0)
        }
        SourceOption {
            Layout.fillWidth: true
            symbol: "speaker.wave.2"
            title: Texts.text("longform.source_microphone_and_mac_audio")
            detail: Texts.text("longform.source_mac_audio_detail")
            note: Texts.text("longform.permission_mac_audio_note")
            checked: root.view.selectedSourceIndex === 1
            enabled: root.view.canChooseSource
            onClicked: root.view.chooseSource(1)
        }
    }

    Label {
        Layout.fillWidth: true
        Layout.maximumWidth: 640
        text: Texts.text("longform.permission_source_note")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 13
        color: Colors.secondaryInk
    }

    Flow {
        Layout.fillWidth: true
        spacing: 12

        QuillvaneActionButton {
            id: continueButton
            isPrimary: true
            text: Texts.text("longform.continue")
            enabled: root.controller.canStartCapture
            onClicked: root.controller.start()
        }
        QuillvaneActionButton {
            text: Texts.text("longform.cancel")
            onClicked: root.cancelled()
        }
        QuillvaneActionButton {
            visible: root.controller.microphoneAccessDenied
            text: Texts.text("longform.open_microphone_settings")
            onClicked: root.controller.openMicrophoneSettings()
        }
        QuillvaneActionButton {
            visible: root.controller.systemAudioAccessDenied
            text: Texts.text("longform.open_system_audio_settings")
            onClicked: root.controller.openSystemAudioSettings()
        }
        QuillvaneActionButton {
            visible: root.view.canRetryModel
            text: Texts.text("transcription.retry_model")
            onClicked: root.view.retryModel()
        }
    }

    Label {
        Layout.fillWidth: true
        text: root.controller.status
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Colors.secondaryInk
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item { Layout.fillHeight: true }
}
