pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// One way to dictate: its mark, what it does, whether it is ready, and its button.
Rectangle {
    id: root

    required property string eyebrow
    required property string title
    required property string detail
    required property bool isReady
    required property string statusText
    required property string buttonText
    required property bool buttonEnabled
    required property string footnote
    property Component mark
    property Component extraActions

    signal start()

    implicitHeight: Math.max(364, column.implicitHeight + 48)
    radius: 12
    color: Colors.background
    border.width: 1
    border.color: Colors.hairline

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Text {
            text: root.eyebrow
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.bold: true
            color: Colors.accent
        }
        Loader {
            sourceComponent: root.mark
        }
        Text {
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Colors.ink
        }
        Text {
            Layout.fillWidth: true
            text: root.detail
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Colors.secondaryInk
        }
        RowLayout {
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            Layout.fillWidth: true
            spacing: 8

            ReadinessIndicator {
                isReady: root.isReady
                reducesMotion: AppServices.shell.reducesMotion
            }
            Label {
                Layout.fillWidth: true
                text: root.statusText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Colors.ink
            }
        }
        Loader {
            sourceComponent: root.extraActions
            visible: root.extraActions !== null
        }
        Item {
            Layout.fillHeight: true
        }
        QuillvaneActionButton {
            isPrimary: true
            enabled: root.buttonEnabled
            text: root.buttonText
            onClicked: root.start()
        }
        Text {
            Layout.fillWidth: true
            text: root.footnote
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Colors.tertiaryInk
        }
    }
}
