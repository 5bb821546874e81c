pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

ApplicationWindow {
    id: root

    title: Texts.text("shell.title")
    minimumWidth: 1120
    minimumHeight: 712
    width: 1120
    height: 712
    color: "#F7F6F1"

    Label {
        anchors.centerIn: parent
        text: Texts.text("shell.title")
        color: "#1C2621"
        font.pixelSize: 28
    }
}
