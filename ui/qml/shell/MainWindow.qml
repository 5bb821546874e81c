pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane
import "../controls"
import "../feedback"
import "../models"
import "../updates"

// The main window: the sidebar, a hairline, and the one screen the shell chose,
// loaded only while it shows.
ApplicationWindow {
    id: root

    readonly property RootViewModel shell: AppServices.shell

    // Below this width the sidebar narrows and the home screen's cards stack.
    readonly property bool isNarrow: width < 960

    title: Texts.text("shell.title")
    minimumWidth: Math.min(800, screen.desktopAvailableWidth)
    minimumHeight: Math.min(600, screen.desktopAvailableHeight)
    width: Math.min(1120, screen.desktopAvailableWidth)
    height: Math.min(712, screen.desktopAvailableHeight)
    color: Colors.background
    palette {
        window: Colors.background
        windowText: Colors.ink
        base: Colors.background
        text: Colors.ink
        button: Colors.background
        buttonText: Colors.ink
        highlight: Colors.accentWash
        highlightedText: Colors.ink
        placeholderText: Colors.tertiaryInk
        toolTipBase: Colors.background
        toolTipText: Colors.ink
    }

    menuBar: MenuBar {
        // A screen reader's press opens a menu as a click does.
        delegate: MenuBarItem {
            id: barItem
            Accessible.onPressAction: barItem.triggered()
        }

        Menu {
            id: applicationMenu

            title: Texts.text("shell.title")
            // A build that does not update itself offers no check.
            Component.onCompleted: {
                if (!AppServices.updater.offersUpdates)
                    applicationMenu.removeItem(checkForUpdatesItem)
            }

            MenuItem {
                text: Texts.text("menu.about_quillvane")
                onTriggered: about.open()
            }
            MenuItem {
                id: privacyItem
                // A single & in a menu marks the key of a mnemonic and is not shown.
                text: Texts.text("diagnostics.section").replace(/&/g, "&&")
                Accessible.name: Texts.text("diagnostics.section")
                Accessible.onPressAction: privacyItem.triggered()
                onTriggered: privacyDiagnostics.present(root)
            }
            MenuItem {
                id: checkForUpdatesItem

                text: Texts.text("updates.check")
                enabled: AppServices.updater.canCheckForUpdates
                onTriggered: AppServices.updater.checkForUpdates()
            }
            MenuSeparator {}
            MenuItem {
                text: Texts.text("menu.quit")
                onTriggered: AppServices.quit()
            }
        }
    }

    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: AppServices.quit()
    }

    Row {
        anchors.fill: parent

        Sidebar {
            id: sidebar

            width: root.isNarrow ? 184 : 218
            height: parent.height
            shell: root.shell
        }
        Rectangle {
            width: 1
            height: parent.height
            color: Colors.hairline
        }
        Column {
            width: parent.width - sidebar.width - 1
            height: parent.height

            Rectangle {
                id: keepsRunning

                readonly property string line: AppServices.keepsRunningNotice
                                               ? AppServices.keepsRunningNotice.windowLine : ""

                width: parent.width
                height: visible ? keepsRunningRow.implicitHeight + 20 : 0
                visible: line !== ""
                color: Colors.accentWash

                Row {
                    id: keepsRunningRow

                    x: 34
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 16

                    Label {
                        width: keepsRunning.width - 68 - dismissKeepsRunning.width - parent.spacing
                        anchors.verticalCenter: parent.verticalCenter
                        text: keepsRunning.line
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Colors.ink
                    }
                    PlainButton {
                        id: dismissKeepsRunning

                        anchors.verticalCenter: parent.verticalCenter
                        text: Texts.text("shell.keeps_running_dismiss")
                        onClicked: AppServices.keepsRunningNotice.dismissWindowLine()
                    }
                }
            }
            HistoryBanner {
                id: banner

                width: parent.width
                store: AppServices.historyStore
            }
            Loader {
                id: detail

                width: parent.width
                height: parent.height - banner.height - keepsRunning.height
                source: root.shell.detailSource
                focus: true
            }
        }
    }

    PrivacyDiagnosticsWindow {
        id: privacyDiagnostics
        visible: false
    }

    AboutDialog {
        id: about

        anchors.centerIn: parent
        versionLine: root.shell.versionLine
    }

    // Screens ask for the model list with a signal of that name.
    Connections {
        target: detail.item
        ignoreUnknownSignals: true

        function onChooseAnotherModel() {
            modelsDialog.open()
        }
    }

    Dialog {
        id: modelsDialog

        anchors.centerIn: parent
        width: Math.min(820, parent.width - 48)
        height: Math.min(600, parent.height - 48)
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

    PermissionsHelpDialog {
        anchors.centerIn: parent
        help: AppServices.permissionsHelp
    }

    UpdateWindow {
        updater: AppServices.updater.framework as SoftwareUpdater
    }
    UnresolvedWorkAlert {
        updater: AppServices.updater
    }
    QuitConfirmationWindow {
        confirmation: AppServices.quitConfirmation
    }

    // The sidebar's feedback button asks for the form; every presentation starts from
    // an empty one.
    Connections {
        target: root.shell

        function onShowsFeedbackChanged() {
            if (root.shell.showsFeedback)
                feedbackSheet.createObject(root.contentItem).open()
        }
    }
    Component {
        id: feedbackSheet

        FeedbackSheet {
            id: sheet

            service: AppServices.feedbackService
            sheets: AppServices.presentedSheets
            onDismissed: {
                root.shell.dismissFeedback()
                sheet.destroy()
            }
        }
    }
}
