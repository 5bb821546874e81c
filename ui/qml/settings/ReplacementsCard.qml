pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The user's rules "recognised → written", each with its Remove, and fields for the
// next one; the fields show an example while empty, and no rule is there until added.
SettingsCard {
    id: root

    required property RecognitionSettingsViewModel view

    title: Texts.text("settings.replacements_section")

    function addRule() {
        if (root.view.addReplacement(recognised.text, written.text)) {
            recognised.clear();
            written.clear();
        }
    }

    SettingsRow {
        title: Texts.text("settings.replacements_title")
        description: Texts.text("settings.replacements_description")
    }
    NoteLabel {
        text: rules.count === 0 ? Texts.text("settings.replacements_none") : ""
    }
    Repeater {
        id: rules
        model: root.view.replacementRules
        delegate: RemovableRow {
            required property int index
            onRemove: root.view.removeReplacement(index)
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 8
        spacing: 8

        SettingsField {
            id: recognised
            Layout.fillWidth: true
            name: Texts.text("settings.replacement_recognised")
            placeholderText: Texts.text("settings.replacement_recognised_example")
            onAccepted: written.forceActiveFocus()
        }
        Label {
            text: "→"
            color: Colors.secondaryInk
            Accessible.ignored: true
        }
        SettingsField {
            id: written
            Layout.fillWidth: true
            name: Texts.text("settings.replacement_written")
            placeholderText: Texts.text("settings.replacement_written_example")
            onAccepted: root.addRule()
        }
        PlainButton {
            text: Texts.text("settings.replacement_add")
            onClicked: root.addRule()
        }
    }
    NoteLabel {
        isProblem: true
        text: root.view.replacementMessage
    }
    NoteLabel {
        isProblem: true
        text: root.view.replacementProblem
    }
}
