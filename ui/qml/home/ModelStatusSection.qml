pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane
import "../models"

// How the speech model stands, and what the user can do about it: get the recommended
// one, choose another, or load it again after a failure.
Rectangle {
    id: root

    signal chooseAnotherModel()

    implicitHeight: column.implicitHeight + 32
    radius: 10
    color: Colors.surface

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Text {
            Layout.fillWidth: true
            text: AppServices.transcriptionModel.status
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Colors.secondaryInk
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            visible: text !== ""
            text: AppServices.transcriptionModel.switchStatus
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Colors.secondaryInk
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ModelDownloadPanel {
            Layout.fillWidth: true
            visible: AppServices.modelSetup.offersDownload || AppServices.modelSetup.isDownloading
            setup: AppServices.modelSetup
            onChooseAnotherModel: root.chooseAnotherModel()
        }
        RowLayout {
            spacing: 12

            PlainButton {
                visible: AppServices.transcriptionModel.isReady
                text: Texts.text("models.choose_another")
                onClicked: root.chooseAnotherModel()
            }
            QuillvaneActionButton {
                // Nothing to load again while the model is still arriving.
                visible: !AppServices.transcriptionModel.isReady && !AppServices.transcriptionModel.isLoading
                         && !AppServices.modelSetup.isDownloading
                text: Texts.text("transcription.retry_model")
                onClicked: AppServices.transcriptionModel.loadModelIfNeeded()
            }
        }
    }
}
