pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The language spoken: Automatic, one language or the user's own, and translation into
// English. With an English-only model the card says so and offers the list of models.
SettingsCard {
    id: root

    required property RecognitionSettingsViewModel view
    signal chooseAnotherModel()

    title: Texts.text("settings.language_section")

    SettingsRow {
        title: Texts.text("settings.language_title")
        description: root.view.languageDescription

        ChoiceMenu {
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.view.isEnglishOnly
            name: Texts.text("settings.language_title")
            titles: root.view.languageTitles
            currentIndex: root.view.languageIndex
            onChosen: index => root.view.chooseLanguage(index)
        }
        PlainButton {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.view.isEnglishOnly
            text: Texts.text("settings.choose_multilingual_model")
            onClicked: root.chooseAnotherModel()
        }
    }
    Repeater {
        model: root.view.showsMyLanguages ? root.view.myLanguages : null
        delegate: RemovableRow {
            required property int index
            onRemove: root.view.removeLanguage(index)
        }
    }
    ChoiceMenu {
        Layout.bottomMargin: 8
        visible: root.view.showsMyLanguages
        name: Texts.text("settings.add_language")
        titles: root.view.addableLanguageTitles
        currentIndex: -1
        currentTitle: Texts.text("settings.add_language")
        onChosen: index => root.view.addLanguage(index)
    }
    SettingsRow {
        title: Texts.text("settings.translate_title")
        description: Texts.text("settings.translate_description")

        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: root.view.translateStateText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Colors.secondaryInk
            Accessible.ignored: true
        }
        QuillvaneSwitch {
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.text("settings.translate_title")
            stateText: root.view.translateStateText
            isOn: root.view.translates
            enabled: !root.view.isEnglishOnly
            disabledReason: root.view.languageDescription
            onToggleRequested: on => root.view.setTranslates(on)
        }
    }
    NoteLabel {
        isProblem: true
        text: root.view.languageProblem
    }
}
