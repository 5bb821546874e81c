pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The feedback form as a modal sheet over the main window. It cannot be dismissed
// while a message is on its way, so the outcome is always seen.
Popup {
    id: root

    required property FeedbackService service
    required property PresentedSheets sheets
    signal dismissed()


    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: 560
    height: form.hasSubmitted ? 340 : 616
    padding: 0
    background: Rectangle { color: Colors.surface; radius: 10; border.color: Colors.hairline }
    font.pixelSize: 14

    onOpened: sheets.opened(root)
    onClosed: {
        sheets.closed(root)
        root.dismissed()
    }

    function dismiss() {
        if (!form.isSending)
            root.close()
    }

    FeedbackFormModel {
        id: form
        service: root.service
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: root.opened && !form.hasSubmitted
        onActivated: root.dismiss()
    }

    Item {
        anchors.fill: parent
        Accessible.role: Accessible.Dialog
        Accessible.name: Texts.text("feedback.heading")

        ColumnLayout {
            anchors.fill: parent
            visible: !form.hasSubmitted
            spacing: 0

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                contentWidth: availableWidth

                ColumnLayout {
                    width: parent.width
                    spacing: 18

                    RowLayout {
                        Layout.topMargin: 28
                        Layout.leftMargin: 28
                        Layout.rightMargin: 28
                        spacing: 16

                        Rectangle {
                            Layout.preferredWidth: 58
                            Layout.preferredHeight: 58
                            radius: 14
                            color: Colors.accent
                            Accessible.ignored: true
                            Label {
                                anchors.centerIn: parent
                                text: "Q"
                                color: Colors.onAccent
                                font.pixelSize: 32
                                font.bold: true
                            }
                        }
                        ColumnLayout {
                            spacing: 4
                            Label {
                                text: Texts.text("feedback.heading")
                                color: Colors.ink
                                font.pixelSize: 28
                                font.bold: true
                                Accessible.role: Accessible.Heading
                            }
                            Label {
                                Layout.fillWidth: true
                                text: Texts.text("feedback.subtitle")
                                color: Colors.accent
                                font.pixelSize: 16
                                wrapMode: Text.WordWrap
                            }
                        }
                    }

                    FieldBlock {
                        label: Texts.text("feedback.category")
                        ComboBox {
                            Layout.preferredWidth: 240
                            model: form.categoryKeys.map(key => Texts.text(key))
                            currentIndex: form.category
                            onActivated: index => form.category = index
                            Accessible.name: Texts.text("feedback.category")
                        }
                    }

                    FieldBlock {
                        label: Texts.text("feedback.description")
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 88
                            radius: 6
                            color: Colors.background
                            border.color: Colors.hairline
                            border.width: 1
                            ScrollView {
                                anchors.fill: parent
                                anchors.margins: 1
                                TextArea {
                                    id: details
                                    text: form.details
                                    onTextChanged: form.details = text
                                    wrapMode: TextEdit.Wrap
                                    color: Colors.ink
                                    padding: 5
                                    background: null
                                    placeholderText: Texts.text("feedback.description_placeholder")
                                    Accessible.name: Texts.text("feedback.description")
                                }
                            }
                        }
                    }

                    FieldBlock {
                        label: Texts.text("feedback.name_optional")
                        TextField {
                            Layout.fillWidth: true
                            text: form.name
                            onTextChanged: form.name = text
                            color: Colors.ink
                            placeholderText: Texts.text("feedback.name_placeholder")
                            Accessible.name: Texts.text("feedback.name_optional")
                        }
                    }

                    FieldBlock {
                        label: Texts.text("feedback.email_optional")
                        TextField {
                            Layout.fillWidth: true
                            text: form.email
                            onTextChanged: form.email = text
                            color: Colors.ink
                            placeholderText: Texts.text("feedback.email_placeholder")
                            Accessible.name: Texts.text("feedback.email_optional")
                        }
                        Label {
                            Layout.fillWidth: true
                            text: Texts.text("feedback.email_hint")
                            color: Colors.secondaryInk
                            font.pixelSize: 12
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }

            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                visible: form.submissionError !== ""
                text: form.submissionError
                color: Colors.danger
                font.pixelSize: 13
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                Layout.topMargin: 10
                Layout.bottomMargin: 24
                spacing: 12

                Item { Layout.fillWidth: true }
                ActionButton {
                    text: Texts.text("longform.cancel")
                    enabled: !form.isSending
                    onClicked: root.dismiss()
                }
                BusyIndicator {
                    visible: form.isSending
                    running: form.isSending
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    Accessible.name: Texts.text("feedback.sending")
                }
                ActionButton {
                    primary: true
                    text: form.isSending ? Texts.text("feedback.sending") : Texts.text("feedback.heading")
                    enabled: form.canSend
                    onClicked: form.send()
                }
            }
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 36
            visible: form.hasSubmitted
            spacing: 20

            Item { Layout.fillHeight: true }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 42
                height: 42
                radius: 21
                color: Colors.accent
                Accessible.ignored: true
                Label {
                    anchors.centerIn: parent
                    text: "✓"
                    color: Colors.onAccent
                    font.pixelSize: 26
                    font.bold: true
                }
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: Texts.text("feedback.success_title")
                color: Colors.ink
                font.pixelSize: 25
                font.weight: Font.DemiBold
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Texts.text("feedback.success_detail")
                color: Colors.secondaryInk
                wrapMode: Text.WordWrap
            }
            ActionButton {
                Layout.alignment: Qt.AlignHCenter
                primary: true
                text: Texts.text("feedback.done")
                onClicked: root.close()
            }
            Item { Layout.fillHeight: true }
        }
    }

    component FieldBlock: ColumnLayout {
        property alias label: title.text
        Layout.fillWidth: true
        Layout.leftMargin: 28
        Layout.rightMargin: 28
        spacing: 7
        Label {
            id: title
            color: Colors.ink
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
}
