pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The history destination: saved transcripts by day, a search over them, deleting one
// or all, and how long they are kept. Every change goes through the history store.
Rectangle {
    id: root

    color: Colors.background

    HistoryListModel {
        id: history
        store: AppServices.historyStore
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 34
        anchors.rightMargin: 34
        anchors.topMargin: 40
        anchors.bottomMargin: 24
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: Texts.text("history.eyebrow")
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.bold: true
                color: Colors.accent
            }
            DangerButton {
                id: clearButton
                visible: history.hasVisibleTranscripts && history.isUsable
                enabled: history.canClearHistory
                text: Texts.text("history.clear_history")
                onClicked: clearConfirmation.open()
            }
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 6
            text: Texts.text("history.title")
            textFormat: Text.PlainText
            font.pixelSize: 27
            font.weight: Font.DemiBold
            color: Colors.ink
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 6
            text: Texts.text("history.subtitle")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 16
            color: Colors.secondaryInk
        }

        SearchField {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.maximumWidth: 520
            visible: history.hasVisibleTranscripts && history.isUsable
            onTextChanged: history.searchText = text
        }

        Label {
            Layout.fillWidth: true
            Layout.topMargin: 16
            visible: history.isUsable && history.errorMessage !== ""
            text: history.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Colors.danger
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 18

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width, 420)
                visible: history.isUsable && !history.hasVisibleTranscripts
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Texts.text("history.empty_title")
                    textFormat: Text.PlainText
                    font.pixelSize: 19
                    font.weight: Font.DemiBold
                    color: Colors.ink
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Texts.text("history.empty_description")
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 14
                    color: Colors.secondaryInk
                }
            }

            Label {
                anchors.top: parent.top
                visible: history.isUsable && history.hasVisibleTranscripts && !history.hasMatches
                text: Texts.text("history.search_no_results")
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Colors.secondaryInk
            }

            ListView {
                id: list
                anchors.fill: parent
                visible: history.isUsable && history.hasMatches
                clip: true
                model: history
                activeFocusOnTab: false
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Accessible.role: Accessible.List
                Accessible.name: Texts.text("history.title")

                section.property: "dayTitle"
                section.criteria: ViewSection.FullString
                // The day titles are drawn by the first row of each day, so the list
                // needs no section delegate; the sections only say where a day starts.
                delegate: HistoryRow {
                    width: ListView.view.width - 14
                    canOpen: AppServices.shell.hasLongFormScreen
                    isFirstOfDay: ListView.previousSection !== ListView.section
                    isLastOfDay: ListView.nextSection !== ListView.section
                    onDeleteRequested: history.deleteTranscript(transcriptId)
                    onOpenRequested: AppServices.shell.openLongFormTranscript(transcriptId)
                }
            }

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width, 460)
                visible: !history.isUsable
                spacing: 10
                Symbol {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    name: "exclamationmark.triangle"
                    color: Colors.tertiaryInk
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Texts.text("history.storage_error_title")
                    textFormat: Text.PlainText
                    font.pixelSize: 19
                    color: Colors.ink
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: history.storageErrorText
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 14
                    color: Colors.secondaryInk
                }
            }
        }

        // A deletion can be taken back for a few seconds.
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            visible: history.canUndoDeletion
            spacing: 12

            Label {
                text: Texts.text("history.deleted_notice")
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Colors.ink
                Accessible.role: Accessible.StatusBar
                Accessible.name: text
            }
            PlainButton {
                text: Texts.text("history.undo_delete")
                onClicked: history.undoDeletion()
            }
            Item { Layout.fillWidth: true }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 16
            visible: history.isUsable
            implicitHeight: footer.implicitHeight + 24
            radius: 10
            color: Colors.surface
            border.color: Colors.hairline

            ColumnLayout {
                id: footer
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 14 }
                spacing: 4
                RowLayout {
                    spacing: 8
                    Label {
                        text: history.retentionSummary
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Colors.ink
                    }
                    PlainButton {
                        id: changeRetention
                        text: Texts.text("history.change_retention")
                        onClicked: AppServices.shell.openSettings()
                    }
                }
                Label {
                    text: history.rawAudioSummary
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Colors.ink
                }
                Label {
                    text: Texts.text("history.ptt_saved_only")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Colors.tertiaryInk
                }
            }
        }
    }

    Shortcut {
        sequences: [StandardKey.Undo]
        enabled: history.canUndoDeletion
        onActivated: history.undoDeletion()
    }

    ConfirmationDialog {
        id: clearConfirmation
        parent: Overlay.overlay
        title: Texts.text("history.clear_confirmation_title")
        message: Texts.text("history.clear_confirmation_message")
        actionText: Texts.text("history.clear_history")
        onConfirmed: history.clearHistory()
        onClosed: clearButton.forceActiveFocus()
    }
}
