pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// A line of a card under its rows: a note, or a refusal in the danger colour. Hidden
// while it has nothing to say.
Label {
    property bool isProblem: false

    Layout.fillWidth: true
    Layout.bottomMargin: 8
    visible: text !== ""
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    font.pixelSize: 12
    color: isProblem ? Colors.danger : Colors.secondaryInk
}
