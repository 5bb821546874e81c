pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane
import "../controls"

// Where a user without a speech model gets one: the recommended model's download with
// its progress, and a way to choose another model instead.
ColumnLayout {
    id: root

    required property ModelSetup setup

    signal chooseAnotherModel()

    spacing: 10

    Label {
        Layout.maximumWidth: 520
        Layout.alignment: Qt.AlignHCenter
        text: Texts.text("models.missing_explanation")
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: "#5C6961"
    }
    // Above the button and the progress: what is happening, or why the last try failed.
    Label {
        Layout.maximumWidth: 520
        Layout.alignment: Qt.AlignHCenter
        visible: text !== ""
        text: root.setup.downloadStatus
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: "#5C6961"
    }
    AccessibleButton {
        Layout.alignment: Qt.AlignHCenter
        visible: !root.setup.isDownloading && text !== ""
        text: root.setup.downloadOfferText
        onClicked: root.setup.downloadRecommended()
    }
    ProgressBar {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 360
        visible: root.setup.isDownloading
        from: 0
        to: 1
        value: root.setup.progress
        Accessible.name: Texts.text("models.section_title")
        // Qt 6.4 gives a screen reader no value for a Quick progress bar: it hears the words.
        Accessible.description: root.setup.progressText
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        visible: root.setup.isDownloading
        text: root.setup.progressText
        color: "#5C6961"
    }
    AccessibleButton {
        Layout.alignment: Qt.AlignHCenter
        visible: root.setup.isDownloading
        text: Texts.text("models.cancel_download")
        onClicked: root.setup.cancelDownload()
    }
    AccessibleButton {
        Layout.alignment: Qt.AlignHCenter
        flat: true
        text: Texts.text("models.choose_another")
        onClicked: root.chooseAnotherModel()
    }
}
