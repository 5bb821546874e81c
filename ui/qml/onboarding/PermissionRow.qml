pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// One thing dictation needs: what it is, and either that it is allowed or a button
// that asks for it.
Rectangle {
    id: root

    required property string title
    required property string description
    required property bool isGranted
    property string grantedText: Texts.text("settings.permission_allowed")

    signal enable()

    // Whether this row's button has the focus, also while the window is not active.
    readonly property bool holdsFocus: enableButton.focus

    function takeFocus() {
        enableButton.forceActiveFocus(Qt.TabFocusReason)
    }

    implicitHeight: row.implicitHeight + 36
    radius: 8
    color: Colors.surface
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: 18
        spacing: 18

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Text {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Colors.ink
            }
            Text {
                Layout.fillWidth: true
                text: root.description
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: Colors.secondaryInk
            }
        }
        RowLayout {
            visible: root.isGranted
            spacing: 6

            Symbol {
                implicitWidth: 18
                implicitHeight: 18
                name: "checkmark"
                color: Colors.accent
                Accessible.ignored: true
            }
            Label {
                text: root.grantedText
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Colors.accent
                Accessible.name: root.title + ": " + text
            }
        }
        QuillvaneActionButton {
            id: enableButton

            visible: !root.isGranted
            text: Texts.text("onboarding.permissions_enable")
            Accessible.name: text + " " + root.title
            onClicked: root.enable()
        }
    }
}
