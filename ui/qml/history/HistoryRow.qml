pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// One saved transcript on its day's card: where it came from, when, its text, and a
// delete button. A long recording's row opens it; its parts read as one element.
Item {
    id: root

    required property string transcriptId
    required property string text
    required property string sourceLabel
    required property bool isLongForm
    required property bool isIncomplete
    required property string durationText
    required property string dateTimeText
    required property string dayTitle
    required property bool isFirstOfDay
    required property bool isLastOfDay
    // A long recording's row opens it once the long-form screen can show saved ones.
    property bool canOpen: false
    signal deleteRequested()
    signal openRequested()

    readonly property string summary: [sourceLabel, isIncomplete ? Texts.text("history.incomplete") : "",
                                       durationText, dateTimeText, text].filter(part => part !== "").join(", ")

    readonly property real headerHeight: isFirstOfDay ? dayHeader.implicitHeight : 0

    implicitHeight: headerHeight + content.implicitHeight + 28 + (isLastOfDay ? 0 : 1)
    Accessible.role: Accessible.ListItem
    Accessible.name: summary

    Label {
        id: dayHeader
        visible: root.isFirstOfDay
        width: parent.width
        topPadding: 20
        bottomPadding: 8
        text: root.dayTitle
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.bold: true
        color: Colors.tertiaryInk
        Accessible.role: Accessible.Heading
        Accessible.name: root.dayTitle
    }

    // The day's card: rounded only at its first and last row.
    Item {
        id: card
        anchors.fill: parent
        anchors.topMargin: root.headerHeight
        Rectangle {
            anchors.fill: parent
            color: Colors.background
            border.color: Colors.hairline
            radius: 10
        }
        Rectangle {
            visible: !root.isFirstOfDay
            anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 1; rightMargin: 1 }
            height: 12
            color: Colors.background
        }
        Rectangle {
            visible: !root.isLastOfDay
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 1; rightMargin: 1 }
            height: 12
            color: Colors.background
        }
        Rectangle {
            visible: !root.isLastOfDay
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 16; rightMargin: 16 }
            height: 1
            color: Colors.hairline
        }
    }

    AbstractButton {
        id: opener
        anchors.fill: card
        enabled: root.isLongForm && root.canOpen
        focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
        Accessible.role: Accessible.Button
        Accessible.name: root.summary
        Accessible.ignored: !enabled
        Accessible.onPressAction: opener.clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: root.openRequested()
        background: Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: 9
            color: opener.hovered ? Colors.accentWash : "transparent"
            border.width: opener.visualFocus ? 2 : 0
            border.color: Colors.focusRing
        }
    }

    RowLayout {
        id: content
        anchors { left: parent.left; right: parent.right; top: card.top; margins: 14; leftMargin: 16 }
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            RowLayout {
                spacing: 8
                Label {
                    text: root.sourceLabel
                    textFormat: Text.PlainText
                    Accessible.ignored: opener.enabled
                    font.pixelSize: 11
                    font.bold: true
                    font.letterSpacing: 0.35
                    color: Colors.accent
                }
                Label {
                    visible: root.isIncomplete
                    text: Texts.text("history.incomplete")
                    textFormat: Text.PlainText
                    Accessible.ignored: opener.enabled
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    color: Colors.secondaryInk
                }
                Label {
                    visible: root.durationText !== ""
                    text: root.durationText
                    textFormat: Text.PlainText
                    Accessible.ignored: opener.enabled
                    font.pixelSize: 12
                    color: Colors.tertiaryInk
                }
                Label {
                    text: root.dateTimeText
                    textFormat: Text.PlainText
                    Accessible.ignored: opener.enabled
                    font.pixelSize: 12
                    color: Colors.tertiaryInk
                }
            }
            Label {
                Layout.fillWidth: true
                text: root.text
                textFormat: Text.PlainText
                Accessible.ignored: opener.enabled
                wrapMode: Text.Wrap
                maximumLineCount: 8
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Colors.ink
            }
            Label {
                Layout.fillWidth: true
                visible: root.isIncomplete
                text: Texts.text("history.incomplete_description")
                textFormat: Text.PlainText
                Accessible.ignored: opener.enabled
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Colors.secondaryInk
            }
        }
        IconButton {
            id: deleteButton
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            padding: 4
            symbol: "trash"
            text: Texts.text("history.delete_transcript")
            onClicked: root.deleteRequested()
        }
    }
}
