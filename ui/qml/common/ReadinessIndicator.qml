pragma ComponentBehavior: Bound

import QtQuick
import Quillvane

// A dot in the accent that pulses gently while something is ready, unless the
// desktop has animations turned off.
Item {
    id: root

    required property bool isReady
    required property bool reducesMotion

    implicitWidth: 8
    implicitHeight: 8
    Accessible.ignored: true

    Rectangle {
        id: dot

        anchors.fill: parent
        radius: width / 2
        color: root.isReady ? Colors.accent : Colors.tertiaryInk

        SequentialAnimation on opacity {
            running: root.isReady && !root.reducesMotion
            loops: Animation.Infinite
            onRunningChanged: if (!running) dot.opacity = 1
            NumberAnimation { to: 0.35; duration: 1600; easing.type: Easing.InOutSine }
            NumberAnimation { to: 1; duration: 1600; easing.type: Easing.InOutSine }
        }
    }
}
