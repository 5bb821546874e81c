pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// One source to record from: a card with its symbol, title and detail, marked while it
// is the chosen one. A radio button, so that screen readers say which one is chosen;
// the choice itself is the controller's, so pressing never toggles it here.
RadioButton {
    id: root

    required property string symbol
    required property string title
    required property string detail
    property string note

    checkable: false
    autoExclusive: false
    focusPolicy: Qt.StrongFocus
    implicitHeight: content.implicitHeight + 32
    padding: 0
    indicator: null
    Accessible.name: title
    Accessible.description: note.length > 0 ? detail + " " + note : detail
    Accessible.onPressAction: {
        if (root.enabled)
            root.clicked();
    }
    Accessible.onToggleAction: {
        if (root.enabled)
            root.clicked();
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 12
        color: root.checked ? Colors.accentWash : Colors.background
        border.width: root.checked ? 2 : 1
        border.color: root.checked ? Colors.accent : Colors.hairline
        opacity: root.enabled ? 1 : 0.6

        Rectangle {
            anchors.fill: parent
            anchors.margins: -5
            radius: 15
            color: "transparent"
            border.width: 3
            border.color: Colors.focusRing
            visible: root.visualFocus
        }
    }

    contentItem: Item {
        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 16
            spacing: 14

            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 20
                color: root.checked ? Colors.accent : Colors.surface
                Symbol {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    name: root.symbol
                    color: root.checked ? Colors.onAccent : Colors.accent
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    Accessible.ignored: true
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Colors.ink
                    wrapMode: Text.WordWrap
                }
                Label {
                    Layout.fillWidth: true
                    text: root.detail
                    textFormat: Text.PlainText
                    Accessible.ignored: true
                    font.pixelSize: 13
                    color: Colors.secondaryInk
                    wrapMode: Text.WordWrap
                }
                Label {
                    Layout.fillWidth: true
                    visible: root.note.length > 0
                    text: root.note
                    textFormat: Text.PlainText
                    Accessible.ignored: true
                    font.pixelSize: 12
                    color: Colors.tertiaryInk
                    wrapMode: Text.WordWrap
                }
            }
            Symbol {
                Layout.alignment: Qt.AlignVCenter
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                name: root.checked ? "checkmark" : "circle"
                color: root.checked ? Colors.accent : Colors.tertiaryInk
            }
        }
    }
}
