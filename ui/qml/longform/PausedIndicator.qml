pragma ComponentBehavior: Bound

import QtQuick
import Quillvane

// A still line of dots either side of a pause sign: the ribbon at rest. Decoration
// only; the title already says the recording is paused.
Row {
    id: root

    height: 30
    spacing: 12
    Accessible.ignored: true

    component Dots: Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        Repeater {
            model: 12
            Rectangle { width: 6; height: 6; radius: 3; color: Colors.hairline }
        }
    }

    Dots {}
    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        Repeater {
            model: 2
            Rectangle { width: 6; height: 20; radius: 2; color: Colors.secondaryInk }
        }
    }
    Dots {}
}
