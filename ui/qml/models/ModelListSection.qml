pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The models offered and installed, each with what can be done with it, and a way to
// add a model file from elsewhere. Made for the settings screen's model section.
ColumnLayout {
    id: root

    required property ModelSetup setup
    // Off where the surrounding window already says it, as the models dialog's title does.
    property bool showsTitle: true

    spacing: 8

    Label {
        visible: root.showsTitle
        text: Texts.text("models.section_title")
        font.bold: true
        color: Colors.tertiaryInk
    }
    // The rows' state and action columns line up as a grid's: each is as wide as the
    // widest of its column.
    property real stateColumnWidth: 0
    property real actionColumnWidth: 0

    Repeater {
        model: root.setup.models

        delegate: Item {
            id: row

            required property string name
            required property string fileName
            required property string details
            required property string stateText
            required property bool isDownloading
            required property bool canDownload
            required property bool canUse
            required property bool canRemove

            Layout.fillWidth: true
            implicitHeight: Math.max(info.implicitHeight, state.implicitHeight, actions.implicitHeight)

            ColumnLayout {
                id: info

                anchors.left: parent.left
                anchors.right: state.left
                anchors.rightMargin: 16
                spacing: 2

                Label {
                    text: row.name
                    color: Colors.ink
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    text: row.details
                    color: Colors.secondaryInk
                    wrapMode: Text.WordWrap
                }
            }
            Label {
                id: state

                anchors.right: actions.left
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: root.stateColumnWidth
                text: row.stateText
                color: Colors.secondaryInk
                onImplicitWidthChanged: root.stateColumnWidth = Math.max(root.stateColumnWidth, implicitWidth)
            }
            Row {
                id: actions

                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: root.actionColumnWidth
                spacing: 12
                onImplicitWidthChanged: root.actionColumnWidth = Math.max(root.actionColumnWidth, implicitWidth)

                PlainButton {
                    visible: row.canDownload
                    text: Texts.text("models.action_download")
                    Accessible.name: text + " " + row.name
                    onClicked: root.setup.download(row.name)
                }
                PlainButton {
                    visible: row.isDownloading
                    text: Texts.text("models.cancel_download")
                    onClicked: root.setup.cancelDownload()
                }
                PlainButton {
                    visible: row.canUse
                    text: Texts.text("models.action_use")
                    Accessible.name: text + " " + row.name
                    onClicked: root.setup.use(row.fileName)
                }
                PlainButton {
                    visible: row.canRemove
                    text: Texts.text("models.action_remove")
                    Accessible.name: text + " " + row.name
                    onClicked: root.setup.remove(row.fileName)
                }
            }
        }
    }
    ProgressBar {
        Layout.fillWidth: true
        visible: root.setup.isDownloading
        from: 0
        to: 1
        value: root.setup.progress
        Accessible.name: Texts.text("models.section_title")
        Accessible.description: root.setup.progressText
    }
    Label {
        Layout.fillWidth: true
        visible: text !== ""
        text: root.setup.isDownloading ? root.setup.progressText : root.setup.downloadStatus
        color: Colors.secondaryInk
        wrapMode: Text.WordWrap
    }
    QuillvaneActionButton {
        enabled: !root.setup.isChoosingFile
        text: Texts.text("models.choose_file")
        onClicked: root.setup.chooseModelFile(root.Window.window)
    }
    Label {
        Layout.fillWidth: true
        visible: text !== ""
        text: root.setup.actionStatus
        color: Colors.secondaryInk
        wrapMode: Text.WordWrap
    }
    Label {
        Layout.fillWidth: true
        visible: text !== ""
        text: root.setup.catalogueProblem
        color: Colors.danger
        wrapMode: Text.WordWrap
    }
}
