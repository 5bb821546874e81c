pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The fixed column on the left: the mark and title, the destinations, and the footer
// with the promise that speech stays on this computer, the version and the ways to
// reach us.
Rectangle {
    id: root

    required property RootViewModel shell

    color: Colors.surface

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 40
            Layout.bottomMargin: 30
            spacing: 10

            BrandMark {
                implicitWidth: 22
                implicitHeight: 22
                color: Colors.accent
                Accessible.ignored: true
            }
            Text {
                text: Texts.text("shell.title")
                textFormat: Text.PlainText
                color: Colors.ink
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
        }

        ColumnLayout {
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: root.shell.sidebarItems

                delegate: AbstractButton {
                    id: item

                    required property var modelData
                    readonly property bool isSelected: root.shell.navigation.destination === modelData.destination

                    Layout.fillWidth: true
                    implicitHeight: 36
                    enabled: root.shell.isSidebarEnabled
                    focusPolicy: Qt.StrongFocus
                    text: modelData.title
                    checkable: false
                    Accessible.role: Accessible.PageTab
                    Accessible.name: text
                    Accessible.selected: isSelected
                    Accessible.onPressAction: if (enabled) clicked()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: root.shell.select(modelData.destination)

                    background: Rectangle {
                        radius: 8
                        color: item.isSelected ? Colors.accentWash : "transparent"
                        border.width: item.visualFocus ? 2 : 0
                        border.color: Colors.focusRing
                    }
                    contentItem: RowLayout {
                        spacing: 10

                        Rectangle {
                            Layout.leftMargin: 12
                            implicitWidth: 8
                            implicitHeight: 8
                            radius: 4
                            color: item.isSelected ? Colors.accent : Colors.tertiaryInk
                        }
                        Text {
                            Layout.fillWidth: true
                            text: item.text
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: item.isSelected ? Font.DemiBold : Font.Medium
                            color: !item.enabled ? Colors.tertiaryInk
                                   : item.isSelected ? Colors.accent : Colors.secondaryInk
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 16
        }

        ColumnLayout {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 18
            Layout.fillWidth: true
            spacing: 7

            RowLayout {
                spacing: 8

                Rectangle {
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: Colors.accent
                }
                Text {
                    text: Texts.text("shell.local_processing")
                    textFormat: Text.PlainText
                    color: Colors.ink
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
            Text {
                Layout.fillWidth: true
                text: Texts.text("shell.speech_stays_local")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Colors.secondaryInk
                font.pixelSize: 12
            }
            Text {
                text: root.shell.versionLine
                textFormat: Text.PlainText
                color: Colors.secondaryInk
                font.pixelSize: 11
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            PlainButton {
                text: Texts.text("updates.check")
                visible: AppServices.updater.offersUpdates
                enabled: AppServices.updater.canCheckForUpdates
                onClicked: AppServices.updater.checkForUpdates()
            }
            RowLayout {
                spacing: 8

                IconButton {
                    symbol: "envelope"
                    text: Texts.text("shell.contact_support")
                    onClicked: Qt.openUrlExternally(root.shell.supportAddress)
                }
                IconButton {
                    symbol: "bubbles"
                    text: Texts.text("shell.send_feedback")
                    onClicked: root.shell.showFeedback()
                }
            }
        }
    }
}
