pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// The history's search: a magnifying glass and a plain field, compared as typed.
TextField {
    id: root

    leftPadding: 36
    placeholderText: Texts.text("history.search_sessions")
    placeholderTextColor: Colors.tertiaryInk
    color: Colors.ink
    selectionColor: Colors.accent
    selectedTextColor: Colors.onAccent
    font.pixelSize: 14
    Accessible.name: placeholderText

    background: Rectangle {
        implicitHeight: 38
        radius: 8
        color: Colors.background
        border.width: root.activeFocus ? 2 : 1
        border.color: root.activeFocus ? Colors.focusRing : Colors.hairline
    }

    Symbol {
        anchors.left: parent.left
        anchors.leftMargin: 11
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        name: "magnifyingglass"
        color: Colors.tertiaryInk
    }
}
