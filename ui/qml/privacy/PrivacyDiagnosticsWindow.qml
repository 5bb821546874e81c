pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The "privacy-diagnostics" window: the diagnostics choices on their own, reached from
// the menu. It belongs to the main window, over whose middle it opens, inside the
// screen; Escape or Ctrl+W closes it.
ApplicationWindow {
    id: root

    objectName: "privacy-diagnostics"
    // A dialog, so that the window manager keeps it with the window it belongs to.
    flags: Qt.Dialog
    title: Texts.text("diagnostics.title")
    width: 560
    height: 620
    minimumWidth: 420
    minimumHeight: 360
    color: Colors.surface

    // Shows the window over the owner's middle, moved and shrunk as needed to fit its screen.
    function present(owner) {
        transientParent = owner;
        const screenArea = Qt.rect(owner.screen.virtualX, owner.screen.virtualY, owner.screen.width,
                                   owner.screen.height);
        width = Math.min(width, screenArea.width);
        height = Math.min(height, screenArea.height);
        const within = (start, length, areaStart, areaLength) =>
            Math.max(areaStart, Math.min(start, areaStart + areaLength - length));
        x = within(owner.x + (owner.width - width) / 2, width, screenArea.x, screenArea.width);
        y = within(owner.y + (owner.height - height) / 2, height, screenArea.y, screenArea.height);
        show();
        raise();
        requestActivate();
    }

    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: root.close()
    }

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
