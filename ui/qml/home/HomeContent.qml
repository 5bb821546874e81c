import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The two ways to dictate, side by side or stacked in a narrow window, with whether
// each is ready. Not a bound
// component: the cards create their marks from components written here.
ColumnLayout {
    id: root

    readonly property RootViewModel shell: AppServices.shell
    readonly property PushToTalkViewModel view: AppServices.shell.pushToTalkView
    readonly property PTTController controller: AppServices.pushToTalk

    // Side by side where each card keeps room for its words, stacked below that.
    readonly property bool stacksCards: width < 640

    signal chooseAnotherModel()

    spacing: 0

    Text {
        text: Texts.text("home.eyebrow")
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.bold: true
        font.letterSpacing: 0.4
        color: Colors.accent
    }
    Text {
        Layout.topMargin: 10
        Layout.fillWidth: true
        text: Texts.text("home.title")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 27
        font.weight: Font.DemiBold
        color: Colors.ink
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        Layout.topMargin: 8
        Layout.fillWidth: true
        text: Texts.text("home.subtitle")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 16
        color: Colors.secondaryInk
    }
    Rectangle {
        Layout.topMargin: 16
        Layout.bottomMargin: 25
        implicitWidth: chip.implicitWidth + 24
        implicitHeight: chip.implicitHeight + 14
        radius: height / 2
        color: Colors.accentWash

        Label {
            id: chip

            anchors.centerIn: parent
            text: root.view.modelChipText
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 0.35
            color: Colors.accent
        }
    }

    ModelStatusSection {
        Layout.bottomMargin: 18
        Layout.fillWidth: true
        onChooseAnotherModel: root.chooseAnotherModel()
    }

    Flow {
        id: cards

        readonly property real cardWidth: root.stacksCards ? width : (width - spacing) / 2

        Layout.fillWidth: true
        spacing: 24

        CaptureCard {
            width: cards.cardWidth
            eyebrow: Texts.text("home.ptt_label")
            title: Texts.text("home.card_ptt_title")
            detail: Texts.text("home.card_ptt_detail").arg(root.view.keyCapText)
            isReady: root.view.isKeyReady
            statusText: root.view.keyStatusText
            buttonText: Texts.text("home.start_dictation")
            buttonEnabled: !root.view.showsModelStatus
            footnote: Texts.text("home.card_ptt_alternative")
            onStart: root.shell.startPushToTalk()

            mark: Rectangle {
                implicitWidth: Math.max(96, keyCap.implicitWidth + 24)
                implicitHeight: 72
                radius: 11
                color: Colors.surface
                border.width: 2
                border.color: Colors.hairline
                Accessible.role: Accessible.StaticText
                Accessible.name: Texts.text("home.fn_key").arg(keyCap.text)

                Text {
                    id: keyCap

                    anchors.centerIn: parent
                    text: root.view.keyCapText
                    textFormat: Text.PlainText
                    font.pixelSize: text.length > 3 ? 20 : 28
                    font.weight: Font.DemiBold
                    color: Colors.ink
                }
            }
            extraActions: ColumnLayout {
                spacing: 2

                PlainButton {
                    visible: root.view.showsEnableKey
                    text: Texts.text("ptt.enable_fn")
                    onClicked: root.controller.enableFnInput()
                }
                PlainButton {
                    visible: root.view.showsAccessibilityButton
                    text: Texts.text("ptt.open_accessibility_settings")
                    onClicked: root.controller.enableAccessibility()
                }
            }
        }

        CaptureCard {
            width: cards.cardWidth
            eyebrow: Texts.text("home.longform_label")
            title: Texts.text("home.card_longform_title")
            detail: Texts.text("home.card_longform_detail")
            isReady: root.view.isMicrophoneReady
            statusText: root.view.microphoneStatusText
            buttonText: Texts.text("home.new_recording")
            buttonEnabled: root.shell.hasLongFormScreen
            footnote: Texts.text("home.card_longform_source")
            onStart: root.shell.startLongForm()

            mark: Rectangle {
                implicitWidth: 72
                implicitHeight: 72
                radius: 14
                color: Colors.accentWash
                Accessible.ignored: true

                Symbol {
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    name: "mic"
                    color: Colors.accent
                }
            }
        }
    }

    Rectangle {
        Layout.topMargin: 18
        Layout.fillWidth: true
        implicitHeight: 1
        color: Colors.hairline
    }
    Text {
        Layout.topMargin: 18
        Layout.fillWidth: true
        text: Texts.text("ptt.local_model_note")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Colors.secondaryInk
    }
    QuillvaneActionButton {
        Layout.topMargin: 12
        visible: root.controller.microphoneAccessDenied
        text: Texts.text("longform.open_microphone_settings")
        onClicked: root.controller.openMicrophoneSettings()
    }
}
