pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane
import "../controls"
import "../models"

ApplicationWindow {
    id: root

    title: Texts.text("shell.title")
    minimumWidth: 1120
    minimumHeight: 712
    width: 1120
    height: 712
    color: "#F7F6F1"

    // The feedback form is shown as a sheet while this is true.
    property bool showsFeedback: false

    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: AppServices.quit()
    }

    Column {
        anchors.centerIn: parent
        spacing: 12

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Texts.text("shell.title")
            color: "#1C2621"
            font.pixelSize: 28
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: AppServices.transcriptionModel.status
            color: "#5C6961"
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 640)
            visible: text !== ""
            text: AppServices.transcriptionModel.switchStatus
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: "#5C6961"
        }
        ModelDownloadPanel {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: AppServices.modelSetup.offersDownload || AppServices.modelSetup.isDownloading
            setup: AppServices.modelSetup
            onChooseAnotherModel: modelsDialog.open()
        }
        AccessibleButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: AppServices.transcriptionModel.isReady
            flat: true
            text: Texts.text("models.choose_another")
            onClicked: modelsDialog.open()
        }
        AccessibleButton {
            anchors.horizontalCenter: parent.horizontalCenter
            // Nothing to load again while the model is still arriving.
            visible: !AppServices.transcriptionModel.isReady && !AppServices.transcriptionModel.isLoading
                     && !AppServices.modelSetup.isDownloading
            text: Texts.text("transcription.retry_model")
            onClicked: AppServices.transcriptionModel.loadModelIfNeeded()
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 640)
            visible: text !== ""
            text: AppServices.historyStore ? AppServices.historyStore.errorMessage : ""
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: "#5C6961"
        }
        // Only the primary shows this window, and it always dictates.
        PushToTalkPanel {
            anchors.horizontalCenter: parent.horizontalCenter
            controller: AppServices.pushToTalk
        }
        AccessibleButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: AppServices.historyStore !== null && AppServices.historyStore.isLocked
            text: Texts.text("history.unlock")
            onClicked: AppServices.historyStore.unlock()
        }
    }

    Dialog {
        id: modelsDialog

        anchors.centerIn: parent
        width: 820
        height: 600
        modal: true
        title: Texts.text("models.section_title")
        // Our own button: a standard one ignores a screen reader's press in Qt 6.4.
        footer: DialogButtonBox {
            AccessibleButton {
                text: Texts.text("models.close")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        // A sheet over the main window: an update's relaunch waits while it is open.
        onOpened: AppServices.presentedSheets.opened(modelsDialog)
        onClosed: AppServices.presentedSheets.closed(modelsDialog)

        ScrollView {
            id: modelsScroll

            anchors.fill: parent
            contentWidth: availableWidth

            ModelListSection {
                width: modelsScroll.availableWidth
                setup: AppServices.modelSetup
                showsTitle: false
            }
        }
    }

    // Until the sidebar exists: the feedback button and the version line of its footer.
    Row {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 24
        spacing: 16

        AccessibleButton {
            text: Texts.text("shell.send_feedback")
            Accessible.name: Texts.text("shell.send_feedback")
            onClicked: root.showsFeedback = true
        }
        AccessibleButton {
            text: Texts.text("updates.check")
            enabled: AppServices.updater.canCheckForUpdates
            onClicked: AppServices.updater.checkForUpdates()
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.text("shell.version_format").arg(AppServices.version)
            color: "#5C6961"
            font.pixelSize: 11
        }
    }

    UpdateWindow {
        updater: AppServices.updater.framework as SoftwareUpdater
    }
    UnresolvedWorkAlert {
        updater: AppServices.updater
    }

    // Every presentation starts from an empty form.
    onShowsFeedbackChanged: {
        if (showsFeedback)
            feedbackSheet.createObject(root.contentItem).open()
    }
    Component {
        id: feedbackSheet
        FeedbackSheet {
            id: sheet
            service: AppServices.feedbackService
            sheets: AppServices.presentedSheets
            onDismissed: {
                root.showsFeedback = false
                sheet.destroy()
            }
        }
    }
}
