pragma ComponentBehavior: Bound

import QtQuick
import Quillvane

// Four bars breathing between their idle and active heights, each starting a little
// after the one before. They show that the microphone is open, not what it hears.
Row {
    id: root

    required property bool reducesMotion

    spacing: 2
    Accessible.ignored: true

    Repeater {
        model: [
            { "barHeight": 8, "idleScale": 0.75, "activeScale": 1.1, "delay": 0 },
            { "barHeight": 13, "idleScale": 0.95, "activeScale": 0.55, "delay": 120 },
            { "barHeight": 16, "idleScale": 0.55, "activeScale": 1.15, "delay": 240 },
            { "barHeight": 10, "idleScale": 0.85, "activeScale": 0.6, "delay": 360 }
        ]

        delegate: Rectangle {
            id: bar

            required property var modelData

            width: 2
            height: bar.modelData.barHeight
            radius: 1
            anchors.verticalCenter: parent.verticalCenter
            color: Colors.accent
            transform: Scale {
                id: stretch

                origin.y: bar.height / 2
                yScale: root.reducesMotion ? 1 : bar.modelData.idleScale
            }

            SequentialAnimation {
                running: !root.reducesMotion && root.visible

                PauseAnimation { duration: bar.modelData.delay }
                SequentialAnimation {
                    loops: Animation.Infinite

                    NumberAnimation {
                        target: stretch
                        property: "yScale"
                        to: bar.modelData.activeScale
                        duration: 480
                        easing.type: Easing.InOutQuad
                    }
                    NumberAnimation {
                        target: stretch
                        property: "yScale"
                        to: bar.modelData.idleScale
                        duration: 480
                        easing.type: Easing.InOutQuad
                    }
                }
            }
        }
    }
}
