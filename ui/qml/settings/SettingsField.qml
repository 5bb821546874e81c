pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// A one-line field in a card; a screen reader hears its name, a sighted user sees an
// example while it is empty.
TextField {
    id: root

    required property string name

    placeholderTextColor: Colors.tertiaryInk
    color: Colors.ink
    selectionColor: Colors.accent
    selectedTextColor: Colors.onAccent
    font.pixelSize: 13
    Accessible.name: name

    background: Rectangle {
        implicitHeight: 32
        implicitWidth: 160
        radius: 6
        color: Colors.background
        border.width: root.activeFocus ? 2 : 1
        border.color: root.activeFocus ? Colors.focusRing : Colors.hairline
    }
}
