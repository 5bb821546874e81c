pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The capture home: the two ways to dictate, or the last dictation while it still
// needs the user, or its saved result; below, the texts kept from earlier dictations.
ScrollView {
    id: root

    readonly property RootViewModel shell: AppServices.shell
    readonly property PushToTalkViewModel view: AppServices.shell.pushToTalkView
    readonly property PTTController controller: AppServices.pushToTalk

    signal chooseAnotherModel()

    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    contentWidth: availableWidth
    background: Rectangle { color: Colors.background }

    ColumnLayout {
        width: root.availableWidth
        spacing: 18

        SavedResultPanel {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 56
            Layout.topMargin: 47
            Layout.bottomMargin: 17
            visible: root.view.homePart === PushToTalkViewModel.SavedResult
        }

        PTTOverlayView {
            Layout.fillWidth: true
            Layout.margins: 34
            Layout.maximumWidth: 760
            visible: root.view.homePart === PushToTalkViewModel.PushToTalk
        }

        HomeContent {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            Layout.topMargin: 40
            visible: root.view.homePart === PushToTalkViewModel.Home
            onChooseAnotherModel: root.chooseAnotherModel()
        }

        PreviousTranscripts {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            Layout.bottomMargin: 24
            visible: root.controller.preservedTranscripts.count > 0
        }
    }
}
