pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// Where a user without a speech model gets one: the recommended model's download with
// its progress, and a way to choose another model instead. Left-aligned with the card
// it sits in, in the screens' own buttons.
ColumnLayout {
    id: root

    required property ModelSetup setup

    signal chooseAnotherModel()

    spacing: 10

    Text {
        Layout.fillWidth: true
        Layout.maximumWidth: 560
        text: Texts.text("models.missing_explanation")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 13
        color: Colors.secondaryInk
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    // Above the button and the progress: what is happening, or why the last try failed.
    Text {
        Layout.fillWidth: true
        Layout.maximumWidth: 560
        visible: text !== ""
        text: root.setup.downloadStatus
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 13
        color: Colors.ink
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    ProgressBar {
        Layout.preferredWidth: 360
        visible: root.setup.isDownloading
        from: 0
        to: 1
        value: root.setup.progress
        Accessible.name: Texts.text("models.section_title")
        // Qt 6.4 gives a screen reader no value for a Quick progress bar: it hears the words.
        Accessible.description: root.setup.progressText
    }
    Text {
        visible: root.setup.isDownloading
        text: root.setup.progressText
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Colors.secondaryInk
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    RowLayout {
        spacing: 12

        QuillvaneActionButton {
            visible: !root.setup.isDownloading && text !== ""
            isPrimary: true
            text: root.setup.downloadOfferText
            onClicked: root.setup.downloadRecommended()
        }
        QuillvaneActionButton {
            visible: root.setup.isDownloading
            text: Texts.text("models.cancel_download")
            onClicked: root.setup.cancelDownload()
        }
        PlainButton {
            text: Texts.text("models.choose_another")
            onClicked: root.chooseAnotherModel()
        }
    }
}
