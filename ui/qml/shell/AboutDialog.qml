pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The application's name, mark and version, and nothing else.
Dialog {
    id: root

    required property string versionLine

    modal: true
    focus: true
    padding: 28
    title: Texts.text("menu.about_quillvane")
    background: Rectangle {
        color: Colors.background
        radius: 12
        border.color: Colors.hairline
    }
    header: null
    onOpened: closeButton.forceActiveFocus()

    ColumnLayout {
        spacing: 12

        BrandMark {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 56
            implicitHeight: 56
            color: Colors.accent
            Accessible.ignored: true
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: Texts.text("shell.title")
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Colors.ink
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: root.versionLine
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Colors.secondaryInk
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 320
            text: Texts.text("shell.speech_stays_local")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 12
            color: Colors.secondaryInk
        }
        QuillvaneActionButton {
            id: closeButton

            Layout.alignment: Qt.AlignHCenter
            isPrimary: true
            text: Texts.text("onboarding.help_close")
            onClicked: root.close()
        }
    }
}
