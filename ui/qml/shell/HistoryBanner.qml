pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// Above every screen while the history cannot be used: why, and the way to unlock it
// when the keyring holds it locked.
Rectangle {
    id: root

    required property TranscriptHistoryStore store
    readonly property bool isShown: store !== null && (store.isLocked || store.errorMessage !== "")

    implicitHeight: isShown ? row.implicitHeight + 24 : 0
    visible: isShown
    color: Colors.accentWash

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: root.store ? (root.store.errorMessage !== "" ? root.store.errorMessage : Texts.text("history.locked")) : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Colors.ink
        }
        QuillvaneActionButton {
            visible: root.store !== null && root.store.isLocked
            text: Texts.text("history.unlock")
            onClicked: root.store.unlock()
        }
    }
}
