pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Quillvane

// The update framework's own window: checking, found (with the release notes as plain
// text), downloading with its progress, ready, up to date, and errors in words.
Window {
    id: root

    required property SoftwareUpdater updater

    readonly property int state: updater ? updater.state : SoftwareUpdater.Idle

    title: Texts.text("updates.check")
    width: 520
    height: 360
    minimumWidth: 420
    minimumHeight: 240
    color: Colors.surface
    visible: updater !== null && state !== SoftwareUpdater.Idle && state !== SoftwareUpdater.Postponed
             && state !== SoftwareUpdater.Installing

    // Closing the window is the window's way out: it stops what runs or waits.
    onClosing: close => {
        if (root.state === SoftwareUpdater.UpToDate || root.state === SoftwareUpdater.Failed)
            root.updater.dismiss()
        else
            root.updater.cancel()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: root.state === SoftwareUpdater.Failed ? Colors.danger : Colors.ink
            font.pixelSize: 20
            font.bold: true
            Accessible.role: Accessible.Heading
            text: {
                switch (root.state) {
                case SoftwareUpdater.Checking: return Texts.text("updates.checking")
                case SoftwareUpdater.Found: return Texts.text("updates.found_title")
                case SoftwareUpdater.Downloading: return Texts.text("updates.downloading")
                case SoftwareUpdater.Ready: return Texts.text("updates.ready_title")
                case SoftwareUpdater.UpToDate: return Texts.text("updates.up_to_date_title")
                case SoftwareUpdater.Failed: return Texts.text("updates.error_title")
                }
                return ""
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: Colors.secondaryInk
            Accessible.name: text
            text: {
                switch (root.state) {
                case SoftwareUpdater.Found:
                    return Texts.text("updates.found_detail").arg(root.updater.offeredVersion).arg(root.updater.runningVersion)
                case SoftwareUpdater.Ready: return Texts.text("updates.ready_detail").arg(root.updater.offeredVersion)
                case SoftwareUpdater.UpToDate: return Texts.text("updates.up_to_date_detail").arg(root.updater.runningVersion)
                case SoftwareUpdater.Failed: return root.updater.errorMessage
                }
                return ""
            }
            visible: text !== ""
        }
        Label {
            visible: root.state === SoftwareUpdater.Found && root.updater.releaseNotes !== ""
            text: Texts.text("updates.release_notes")
            color: Colors.ink
            font.weight: Font.DemiBold
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.state === SoftwareUpdater.Found && root.updater.releaseNotes !== ""
            // The notes wrap at the window's width instead of widening the view.
            contentWidth: availableWidth
            TextArea {
                readOnly: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: root.updater ? root.updater.releaseNotes : ""
                Accessible.name: Texts.text("updates.release_notes")
            }
        }
        ProgressBar {
            Layout.fillWidth: true
            visible: root.state === SoftwareUpdater.Downloading || root.state === SoftwareUpdater.Checking
            indeterminate: root.state === SoftwareUpdater.Checking || !root.updater || root.updater.totalBytes <= 0
            from: 0
            to: Math.max(1, root.updater ? root.updater.totalBytes : 1)
            value: root.updater ? root.updater.receivedBytes : 0
        }
        Label {
            visible: root.state === SoftwareUpdater.Downloading
            color: Colors.secondaryInk
            text: root.updater ? Texts.text("updates.progress_format")
                                 .arg((root.updater.receivedBytes / 1048576).toFixed(1))
                                 .arg((root.updater.totalBytes / 1048576).toFixed(1)) : ""
        }
        Item { Layout.fillHeight: true; visible: root.state !== SoftwareUpdater.Found }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Item { Layout.fillWidth: true }
            ActionButton {
                visible: root.state === SoftwareUpdater.Found
                text: Texts.text("updates.not_now")
                onClicked: root.updater.cancel()
            }
            ActionButton {
                visible: root.state === SoftwareUpdater.Checking || root.state === SoftwareUpdater.Downloading
                         || root.state === SoftwareUpdater.Ready
                text: Texts.text("updates.cancel")
                onClicked: root.updater.cancel()
            }
            ActionButton {
                visible: root.state === SoftwareUpdater.Found
                primary: true
                text: Texts.text("updates.install")
                onClicked: root.updater.installUpdate()
            }
            ActionButton {
                visible: root.state === SoftwareUpdater.Ready
                primary: true
                text: Texts.text("updates.install_relaunch")
                onClicked: root.updater.installAndRelaunch()
            }
            ActionButton {
                visible: root.state === SoftwareUpdater.UpToDate || root.state === SoftwareUpdater.Failed
                primary: true
                text: Texts.text("updates.ok")
                onClicked: root.updater.dismiss()
            }
        }
    }
}
