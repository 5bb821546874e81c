pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The settings destination: the microphone and the push-to-talk key, the speech model,
// how long the history keeps transcripts and recording audio, the language spoken, the
// user's words and replacements, and the start at login.
// A change that deletes asks first.
ScrollView {
    id: root

    // The main window opens its model list on this, as it does for the other screens.
    signal chooseAnotherModel()

    contentWidth: availableWidth
    background: Rectangle { color: Colors.background }

    SettingsViewModel {
        id: settings
        store: AppServices.historyStore
        transcriptionModel: AppServices.transcriptionModel
        pushToTalk: AppServices.pushToTalk
        onConfirmationChanged: {
            if (settings.isConfirming)
                confirmation.open();
        }
    }

    RecognitionSettingsViewModel {
        id: recognition
        settings: AppServices.recognitionSettings
        replacements: AppServices.textReplacements
    }

    ColumnLayout {
        width: Math.min(root.availableWidth, 820)
        spacing: 24

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            Layout.topMargin: 40
            spacing: 6
            Label {
                text: Texts.text("settings.eyebrow")
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.bold: true
                color: Colors.accent
            }
            Label {
                text: Texts.text("settings.title")
                textFormat: Text.PlainText
                font.pixelSize: 27
                font.weight: Font.DemiBold
                color: Colors.ink
            }
            Label {
                Layout.fillWidth: true
                text: Texts.text("settings.subtitle")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 14
                color: Colors.secondaryInk
            }
        }

        SettingsCard {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            title: Texts.text("settings.dictation_section")
            visible: AppServices.pushToTalk !== null

            SettingsRow {
                title: Texts.text("settings.microphone_title")
                description: settings.microphoneNote

                ChoiceMenu {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: settings.canChooseMicrophone
                    name: Texts.text("settings.microphone_title")
                    titles: settings.microphoneTitles
                    currentIndex: settings.microphoneIndex
                    onChosen: index => settings.chooseMicrophone(index)
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !settings.canChooseMicrophone
                    text: settings.microphoneTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Colors.secondaryInk
                }
            }
            SettingsRow {
                title: Texts.text("settings.input_monitoring_title")
                description: AppServices.shell ? AppServices.shell.pushToTalkView.keyStatusText : ""

                PlainButton {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: AppServices.shell !== null && AppServices.shell.pushToTalkView.showsEnableKey
                    text: Texts.text("ptt.enable_fn")
                    onClicked: AppServices.pushToTalk.enableFnInput()
                }
                ChoiceMenu {
                    anchors.verticalCenter: parent.verticalCenter
                    name: Texts.text("settings.input_monitoring_title")
                    titles: settings.keyTitles
                    currentIndex: settings.keyIndex
                    currentTitle: settings.keyTitle
                    onChosen: index => settings.chooseKey(index)
                }
                PlainButton {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: settings.isRecordingKey
                    text: Texts.text("ptt.cancel")
                    onClicked: settings.cancelKeyRecording()
                }
            }
        }

        SettingsCard {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            title: Texts.text("settings.model_section")

            SettingsRow {
                title: Texts.text("settings.model_name")
                description: Texts.text("settings.model_included_note")

                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    name: settings.isModelReady ? "checkmark" : "circle"
                    color: settings.isModelReady ? Colors.accent : Colors.tertiaryInk
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: settings.modelStateText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Colors.ink
                }
            }
            Label {
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                text: settings.modelStatus
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Colors.secondaryInk
            }
            SettingsRow {
                title: Texts.text("settings.models_title")
                description: Texts.text("settings.models_description")
                PlainButton {
                    text: Texts.text("models.choose_another")
                    onClicked: root.chooseAnotherModel()
                }
            }
        }

        SettingsCard {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            title: Texts.text("settings.history_privacy_section")

            SettingsRow {
                title: Texts.text("settings.retention_picker")
                description: Texts.text("settings.retention_description")
                RetentionMenu {
                    settings: settings
                    enabled: settings.canChangeHistorySettings
                }
            }
            SettingsRow {
                title: Texts.text("settings.raw_audio_title")
                description: Texts.text("settings.raw_audio_description")
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: settings.rawAudioStateText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Colors.secondaryInk
                    Accessible.ignored: true
                }
                QuillvaneSwitch {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.text("settings.raw_audio_title")
                    stateText: settings.rawAudioStateText
                    isOn: settings.rawAudioEnabled
                    enabled: settings.canChangeHistorySettings
                    disabledReason: settings.errorMessage
                    onToggleRequested: on => settings.requestRawAudioEnabled(on)
                }
            }
            SettingsRow {
                title: Texts.text("settings.history_management_title")
                description: Texts.text("settings.history_management_description")
                PlainButton {
                    id: openHistory
                    text: Texts.text("settings.open_history") + "  →"
                    Accessible.name: Texts.text("settings.open_history")
                    onClicked: AppServices.shell.openHistory()
                }
            }
            Label {
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                text: Texts.text("settings.history_protection_description")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Colors.secondaryInk
            }
        }

        LanguageCard {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            view: recognition
            onChooseAnotherModel: root.chooseAnotherModel()
        }

        VocabularyCard {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            view: recognition
        }

        ReplacementsCard {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            view: recognition
        }

        SettingsCard {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            title: Texts.text("settings.startup_section")
            visible: AppServices.startAtLogin !== null
            // The entry may have been removed by hand since the screen was last shown.
            Component.onCompleted: if (AppServices.startAtLogin) AppServices.startAtLogin.refresh()

            SettingsRow {
                title: Texts.text("settings.login_start_title")
                description: AppServices.startAtLogin && AppServices.startAtLogin.problem !== ""
                             ? AppServices.startAtLogin.problem : Texts.text("settings.login_start_description")
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: loginStart.stateText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Colors.secondaryInk
                    Accessible.ignored: true
                }
                QuillvaneSwitch {
                    id: loginStart
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.text("settings.login_start_title")
                    isOn: AppServices.startAtLogin !== null && AppServices.startAtLogin.isOn
                    stateText: Texts.text(isOn ? "settings.raw_audio_toggle_on" : "settings.raw_audio_toggle_off")
                    onToggleRequested: on => AppServices.startAtLogin.setOn(on)
                }
            }
        }

        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            Layout.bottomMargin: 32
            visible: settings.errorMessage !== ""
            text: settings.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Colors.danger
        }
    }

    ConfirmationDialog {
        id: confirmation
        parent: Overlay.overlay
        title: settings.confirmationTitle
        message: settings.confirmationMessage
        actionText: settings.confirmationAction
        onConfirmed: settings.confirm()
        onCanceled: settings.cancel()
    }
}
