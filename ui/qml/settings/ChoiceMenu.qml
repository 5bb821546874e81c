pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// A picker: a borderless button with the current choice that opens the list of
// choices, the current one checked.
PlainButton {
    id: root

    required property string name
    required property var titles
    required property int currentIndex
    // What the button shows: the current choice, unless told otherwise.
    property string currentTitle: titles.length > currentIndex ? titles[currentIndex] : ""

    signal chosen(int index)

    text: currentTitle + "  ▾"
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: name
    Accessible.description: currentTitle
    onClicked: menu.open()

    Menu {
        id: menu
        y: root.height
        background: Rectangle {
            implicitWidth: 180
            radius: 8
            color: Colors.background
            border.color: Colors.hairline
        }

        Repeater {
            model: root.titles
            delegate: MenuItem {
                id: item
                required property string modelData
                required property int index
                readonly property bool isCurrent: index === root.currentIndex
                text: modelData
                Accessible.name: modelData
                Accessible.checkable: true
                Accessible.checked: isCurrent
                Accessible.onPressAction: item.triggered()
                onTriggered: {
                    menu.close();
                    root.chosen(index);
                }
                contentItem: Text {
                    leftPadding: 22
                    text: item.text
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Colors.ink
                }
                indicator: Symbol {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    visible: item.isCurrent
                    name: "checkmark"
                    color: Colors.accent
                }
                background: Rectangle {
                    color: item.highlighted ? Colors.accentWash : Colors.background
                }
            }
        }
    }
}
