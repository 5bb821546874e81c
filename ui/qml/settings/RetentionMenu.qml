pragma ComponentBehavior: Bound

import QtQuick
import Quillvane

// The retention picker: the periods, the current one checked.
ChoiceMenu {
    required property SettingsViewModel settings

    name: Texts.text("settings.retention_picker")
    titles: settings.retentionTitles
    currentIndex: settings.retentionIndex
    onChosen: index => settings.chooseRetention(index)
}
