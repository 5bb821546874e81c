pragma ComponentBehavior: Bound

import QtQuick
import Quillvane

// The capsule's face: a compact pill while the key is held and the words are
// recognised, then a card with the outcome. The panel controller sets the texts and
// sizes the window to the implicit size; this only lays them out.
Item {
    id: root

    required property bool reducesMotion
    property string title
    property string detail
    property bool active: true
    property bool recording: true
    property string pillText
    property string symbol
    // Empty when the desktop's icon theme has no icon for the receiving application.
    property string receiverIconName
    // The window's own colour as well: the corners the mask cuts leave no black edge.
    readonly property color fillColor: active ? Colors.capsuleFill : Colors.background

    readonly property int horizontalPadding: 14
    readonly property int resultMaximumWidth: 320
    readonly property int resultSymbolSpace: 18 + 10
    readonly property int resultTextMaximumWidth: resultMaximumWidth - 2 * horizontalPadding - resultSymbolSpace
    readonly property bool hasDetail: detail !== ""

    // From the texts rather than the rows: the window is sized right after the texts
    // change, before the rows have laid themselves out again.
    implicitWidth: active ? 173 : Math.ceil(2 * horizontalPadding + resultSymbolSpace
                                            + Math.max(titleText.width, hasDetail ? detailText.width : 0))
    implicitHeight: active ? 32 : Math.max(44, Math.ceil(12 + Math.max(18, titleText.height
                                                         + (hasDetail ? 1 + detailText.height : 0))))

    // One element for a screen reader: the state's title, with the detail as its
    // description.
    Accessible.role: Accessible.StatusBar
    Accessible.name: title
    Accessible.description: detail

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        antialiasing: true
        color: root.fillColor
        border.color: root.active ? Colors.capsuleBorder : Colors.hairline
        border.width: 1
    }

    Row {
        visible: root.active
        anchors.centerIn: parent
        spacing: 8

        Item {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true

            ThemeIcon {
                anchors.fill: parent
                visible: root.receiverIconName !== ""
                name: root.receiverIconName
                cornerRadius: 4
            }
            Symbol {
                anchors.fill: parent
                visible: root.receiverIconName === ""
                name: "mic"
                color: Colors.secondaryInk
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.pillText
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Colors.ink
            Accessible.ignored: true
        }
        Item {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true

            PTTRecordingWaveform {
                anchors.centerIn: parent
                visible: root.recording
                reducesMotion: root.reducesMotion
            }
            Symbol {
                id: recognising

                anchors.fill: parent
                visible: !root.recording
                name: "circle.dashed"
                color: Colors.accent

                RotationAnimator on rotation {
                    running: recognising.visible && !root.reducesMotion
                    from: 0
                    to: 360
                    duration: 1600
                    loops: Animation.Infinite
                }
            }
        }
    }

    Row {
        visible: !root.active
        x: root.horizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Accessible.ignored: true

        Symbol {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            name: root.symbol
            color: Colors.ink
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1

            Text {
                id: titleText

                width: Math.min(implicitWidth, root.resultTextMaximumWidth)
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Colors.ink
            }
            Text {
                id: detailText

                width: Math.min(implicitWidth, root.resultTextMaximumWidth)
                visible: root.hasDetail
                text: root.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Colors.secondaryInk
            }
        }
    }
}
