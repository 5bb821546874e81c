pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The user's words, given to whisper before it listens: how much of its room they
// take, each with its Remove, and a field for the next one, refused in words when it
// does not fit.
SettingsCard {
    id: root

    required property RecognitionSettingsViewModel view

    title: Texts.text("settings.vocabulary_section")

    function addWord() {
        if (root.view.addVocabulary(field.text))
            field.clear();
    }

    SettingsRow {
        title: Texts.text("settings.vocabulary_title")
        description: Texts.text("settings.vocabulary_description")
    }
    NoteLabel {
        text: root.view.vocabularyUsage
    }
    Repeater {
        model: root.view.vocabulary
        delegate: RemovableRow {
            required property int index
            onRemove: root.view.removeVocabulary(index)
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 8
        spacing: 8

        SettingsField {
            id: field
            Layout.fillWidth: true
            name: Texts.text("settings.vocabulary_field")
            placeholderText: name
            enabled: root.view.canAddVocabulary
            onAccepted: root.addWord()
        }
        PlainButton {
            enabled: root.view.canAddVocabulary
            text: Texts.text("settings.vocabulary_add")
            onClicked: root.addWord()
        }
    }
    NoteLabel {
        isProblem: true
        text: root.view.vocabularyMessage
    }
    NoteLabel {
        isProblem: true
        text: root.view.vocabularyProblem
    }
}
