pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// A recording in progress: the elapsed time, the level ribbon while it listens, the
// editable transcript while it is paused, and pause, resume and stop.
ColumnLayout {
    id: root

    required property LongFormViewModel view
    readonly property LongFormCaptureController controller: view.controller

    spacing: 16

    RowLayout {
        Layout.fillWidth: true
        spacing: 20

        FaceHeader {
            Layout.fillWidth: true
            eyebrow: Texts.text("longform.eyebrow_live")
            title: root.view.liveTitle
            subtitle: root.view.liveGuidance
            subtitleSize: 16
        }
        Label {
            Layout.alignment: Qt.AlignTop
            text: root.view.elapsedText
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 34
            font.weight: Font.DemiBold
            color: Colors.ink
            Accessible.role: Accessible.StaticText
            Accessible.name: Texts.text("longform.elapsed_time_accessibility") + " " + text
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Rectangle {
            Layout.preferredWidth: 8
            Layout.preferredHeight: 8
            radius: 4
            color: root.view.isRecording ? Colors.danger : Colors.tertiaryInk
        }
        Label {
            Layout.fillWidth: true
            text: root.view.liveStatus
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Colors.ink
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Label {
            text: root.view.sourceLabel
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Colors.secondaryInk
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: root.view.showsRibbon
        spacing: 10

        AudioRibbon {
            Layout.fillWidth: true
            Layout.preferredHeight: 160
            levels: root.view.barLevels
            isRecording: root.view.isRecording
            reducesMotion: root.view.reducesMotion
            accessibleName: Texts.text("longform.audio_activity")
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            BusyIndicator {
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                visible: root.view.ribbonNoteShowsProgress
                running: visible && !root.view.reducesMotion
            }
            Label {
                text: root.view.ribbonNote
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Colors.secondaryInk
            }
        }
        Item { Layout.fillHeight: true }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: root.view.showsPausedTranscript
        spacing: 10

        PausedIndicator {
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: Texts.text("longform.transcript_title")
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Colors.ink
        }
        PreservingTranscriptEditor {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 160
            text: root.controller.transcript
            accessibleName: Texts.text("longform.transcript_accessibility")
            accessibleHint: Texts.text("longform.transcript_hint")
            enabled: root.view.controlsEnabled
            onEdited: text => root.view.editTranscript(text)
        }
    }

    Flow {
        Layout.fillWidth: true
        spacing: 12

        QuillvaneActionButton {
            visible: root.view.showsPause
            isPrimary: true
            text: Texts.text("longform.pause")
            enabled: root.view.controlsEnabled
            onClicked: root.controller.pause()
        }
        QuillvaneActionButton {
            visible: root.view.showsResume
            isPrimary: true
            text: Texts.text("longform.resume")
            enabled: root.view.controlsEnabled
            onClicked: root.controller.resume()
        }
        QuillvaneActionButton {
            visible: root.view.showsStop
            text: Texts.text("longform.stop")
            enabled: root.view.controlsEnabled
            onClicked: root.controller.finish()
        }
        QuillvaneActionButton {
            visible: root.controller.microphoneAccessDenied
            text: Texts.text("longform.open_microphone_settings")
            onClicked: root.controller.openMicrophoneSettings()
        }
    }
}
