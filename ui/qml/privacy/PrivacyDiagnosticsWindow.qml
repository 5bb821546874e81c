pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The "privacy-diagnostics" window: the diagnostics choices on their own, reached from
// the menu, with the same light colours as every screen.
ApplicationWindow {
    id: root

    objectName: "privacy-diagnostics"
    title: Texts.text("diagnostics.title")
    width: 560
    height: 620
    minimumWidth: 420
    minimumHeight: 360
    color: Colors.surface

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 14

            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                Layout.topMargin: 28
                text: Texts.text("diagnostics.intro")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 14
                color: Colors.secondaryInk
            }
            DiagnosticsSettingsSection {
                Layout.fillWidth: true
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                Layout.bottomMargin: 28
            }
        }
    }
}
