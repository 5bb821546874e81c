pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// The retention picker: a borderless button with the current period that opens the
// list of periods, the current one checked.
PlainButton {
    id: root

    required property SettingsViewModel settings

    text: settings.retentionTitle + "  ▾"
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: Texts.text("settings.retention_picker")
    Accessible.description: settings.retentionTitle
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
            model: root.settings.retentionTitles
            delegate: MenuItem {
                id: item
                required property string modelData
                required property int index
                readonly property bool isCurrent: index === root.settings.retentionIndex
                text: modelData
                Accessible.name: modelData
                Accessible.checkable: true
                Accessible.checked: isCurrent
                Accessible.onPressAction: item.triggered()
                onTriggered: {
                    menu.close();
                    root.settings.chooseRetention(index);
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
