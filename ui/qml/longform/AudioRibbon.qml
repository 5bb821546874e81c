pragma ComponentBehavior: Bound

import QtQuick
import Quillvane

// The recording's level ribbon: 16 bars, the emblem, 16 bars, laid out for 690 × 160
// and scaled down (never up) to the width there is. Screen readers meet it as one
// element.
Item {
    id: root

    // 32 heights in 0...1, left to right.
    required property var levels
    required property bool isRecording
    required property bool reducesMotion
    property string accessibleName

    implicitHeight: 160
    Accessible.role: Accessible.Graphic
    Accessible.name: accessibleName

    Item {
        id: row
        width: 690
        height: 160
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        scale: Math.min(root.width / 690, 1)
        transformOrigin: Item.Center

        component Bars: Row {
            id: bars
            required property int first
            spacing: 8
            anchors.verticalCenter: parent.verticalCenter

            Repeater {
                model: 16
                Rectangle {
                    required property int index
                    readonly property real level: root.levels[bars.first + index] ?? 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8 + 64 * level
                    radius: 4
                    color: Colors.accent
                    opacity: root.isRecording ? 0.35 + 0.65 * level : 0.3
                    Behavior on height {
                        enabled: !root.reducesMotion
                        NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
                    }
                }
            }
        }

        Row {
            anchors.centerIn: parent
            spacing: 30

            Bars { first: 0 }
            Rectangle {
                width: 134
                height: 134
                radius: 67
                color: Colors.accentWash
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    anchors.centerIn: parent
                    width: 106
                    height: 106
                    radius: 53
                    color: root.isRecording ? Colors.accent : Colors.secondaryInk
                    Symbol {
                        anchors.centerIn: parent
                        width: 52
                        height: 52
                        visible: root.isRecording
                        name: "mic"
                        color: Colors.onAccent
                    }
                    Row {
                        anchors.centerIn: parent
                        visible: !root.isRecording
                        spacing: 10
                        Repeater {
                            model: 2
                            Rectangle { width: 10; height: 34; radius: 3; color: Colors.onAccent }
                        }
                    }
                }
            }
            Bars { first: 16 }
        }
    }
}
