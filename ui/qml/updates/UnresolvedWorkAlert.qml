pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Quillvane

// Says why an update waits. It opens without holding up anything (no nested event
// loop) and changes nothing; its button only closes it.
Window {
    id: root

    required property AppUpdater updater

    title: Texts.text("updates.work_title")
    width: 440
    height: 220
    minimumWidth: 360
    minimumHeight: 180
    color: Colors.surface
    modality: Qt.ApplicationModal
    visible: updater !== null && updater.isShowingUnresolvedWorkAlert
    onClosing: root.updater.acknowledgeUnresolvedWorkAlert()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: Texts.text("updates.work_title")
            color: Colors.ink
            font.pixelSize: 18
            font.bold: true
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.Heading
        }
        Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: Texts.text("updates.resolve_work")
            color: Colors.secondaryInk
            wrapMode: Text.WordWrap
            Accessible.name: text
        }
        ActionButton {
            Layout.alignment: Qt.AlignRight
            primary: true
            text: Texts.text("updates.ok")
            onClicked: root.updater.acknowledgeUnresolvedWorkAlert()
        }
    }
}
