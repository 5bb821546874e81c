pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// A face's eyebrow, title and the line under it.
ColumnLayout {
    id: root

    required property string eyebrow
    required property string title
    property string subtitle
    property int subtitleSize: 14

    spacing: 6

    Label {
        text: root.eyebrow
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.bold: true
        font.letterSpacing: 0.6
        color: Colors.accent
    }
    Label {
        Layout.fillWidth: true
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 27
        font.weight: Font.DemiBold
        color: Colors.ink
    }
    Label {
        Layout.fillWidth: true
        visible: root.subtitle.length > 0
        text: root.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: root.subtitleSize
        color: Colors.secondaryInk
    }
}
