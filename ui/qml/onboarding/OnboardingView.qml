pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// First use: what dictation needs from this desktop, each with its way to grant it.
// A row turns to allowed by itself once its permission arrives, wherever it was
// granted; the user may continue without any of them.
ScrollView {
    id: root

    readonly property RootViewModel shell: AppServices.shell
    readonly property PTTController controller: AppServices.pushToTalk

    signal chooseAnotherModel()

    // The keyboard starts on the first thing still to grant, and moves on to the next
    // when the row it was on turns allowed, which hides its button.
    property PermissionRow focusedRow: null

    function focusFirstPending() {
        for (const row of [microphoneRow, keyRow, accessibilityRow]) {
            if (!row.isGranted) {
                row.takeFocus()
                return
            }
        }
        continueButton.forceActiveFocus(Qt.TabFocusReason)
    }

    function rowChanged(row) {
        if (row.isGranted && focusedRow === row) {
            focusedRow = null
            focusFirstPending()
        } else if (row.holdsFocus) {
            focusedRow = row
        } else if (focusedRow === row) {
            focusedRow = null
        }
    }

    Component.onCompleted: focusFirstPending()

    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    contentWidth: availableWidth
    background: Rectangle { color: Colors.background }

    ColumnLayout {
        x: 40
        y: 40
        width: Math.min(790, root.availableWidth - 80)
        spacing: 24

        ColumnLayout {
            spacing: 8

            Text {
                Layout.fillWidth: true
                text: Texts.text("onboarding.permissions_title")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 27
                font.weight: Font.DemiBold
                color: Colors.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: Texts.text("onboarding.permissions_detail")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 15
                color: Colors.secondaryInk
            }
        }

        PermissionRow {
            id: microphoneRow

            Layout.fillWidth: true
            title: Texts.text("settings.microphone_title")
            description: Texts.text("settings.microphone_description")
            isGranted: root.shell.pushToTalkView.isMicrophoneReady
            onEnable: root.controller.requestMicrophoneAccess()
            onHoldsFocusChanged: root.rowChanged(microphoneRow)
            onIsGrantedChanged: root.rowChanged(microphoneRow)
        }
        PermissionRow {
            id: keyRow

            Layout.fillWidth: true
            title: Texts.text("settings.input_monitoring_title")
            description: Texts.text("settings.input_monitoring_description").arg(root.shell.pushToTalkView.keyCapText)
            // Granted only while the key is listened to: the home screen, the settings
            // and the tray say the same.
            isGranted: root.controller.isListeningForFn
            grantedText: Texts.text("onboarding.key_on")
            onEnable: root.controller.enableFnInput()
            onHoldsFocusChanged: root.rowChanged(keyRow)
            onIsGrantedChanged: root.rowChanged(keyRow)
        }
        PermissionRow {
            id: accessibilityRow

            Layout.fillWidth: true
            title: Texts.text("settings.accessibility_title")
            description: Texts.text("settings.accessibility_description")
            isGranted: root.controller.hasAccessibilityPermission
            onEnable: root.controller.enableAccessibility()
            onHoldsFocusChanged: root.rowChanged(accessibilityRow)
            onIsGrantedChanged: root.rowChanged(accessibilityRow)
        }

        ModelStatusSection {
            Layout.fillWidth: true
            onChooseAnotherModel: root.chooseAnotherModel()
        }
        Text {
            Layout.fillWidth: true
            text: Texts.text("onboarding.permissions_no_recording")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Colors.secondaryInk
        }
        QuillvaneActionButton {
            id: continueButton

            isPrimary: true
            text: Texts.text("longform.continue")
            onClicked: root.shell.completePermissionSetup()
        }
        Text {
            Layout.fillWidth: true
            Layout.bottomMargin: 40
            text: Texts.text("onboarding.permissions_later")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Colors.secondaryInk
        }
    }
}
