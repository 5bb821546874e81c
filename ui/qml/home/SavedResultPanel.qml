pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// After a dictation was saved to the history: its text, and how long it is kept.
ColumnLayout {
    id: root

    readonly property PTTController controller: AppServices.pushToTalk

    spacing: 12

    Text {
        text: Texts.text("ptt.inserted_eyebrow")
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.bold: true
        color: Colors.accent
    }
    RowLayout {
        spacing: 12

        Text {
            text: Texts.text("ptt.saved_title")
            textFormat: Text.PlainText
            font.pixelSize: 27
            font.weight: Font.DemiBold
            color: Colors.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Rectangle {
            implicitWidth: badge.implicitWidth + 16
            implicitHeight: badge.implicitHeight + 8
            radius: height / 2
            color: Colors.accentWash

            Label {
                id: badge

                anchors.centerIn: parent
                text: Texts.text("ptt.saved_badge")
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Colors.accent
            }
        }
    }
    Text {
        Layout.fillWidth: true
        text: Texts.text("ptt.saved_subtitle")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 16
        color: Colors.secondaryInk
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight + 36
        radius: 12
        color: Colors.surface

        ColumnLayout {
            id: box

            anchors.fill: parent
            anchors.margins: 18
            spacing: 8

            Text {
                text: Texts.text("ptt.saved_transcript_label")
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.bold: true
                color: Colors.tertiaryInk
            }
            Label {
                Layout.fillWidth: true
                text: root.controller.finalText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 16
                color: Colors.ink
                Accessible.name: Texts.text("ptt.saved_transcript_label")
                Accessible.description: text
            }
        }
    }
    Text {
        Layout.fillWidth: true
        text: Texts.text("ptt.saved_retention_line")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 14
        color: Colors.ink
    }
    Text {
        Layout.fillWidth: true
        text: Texts.text("ptt.saved_manage_line")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Colors.tertiaryInk
    }
    QuillvaneActionButton {
        isPrimary: true
        text: Texts.text("ptt.done")
        onClicked: root.controller.done()
    }
}
