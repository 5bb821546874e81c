pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// The window's push-to-talk destination: the panel with a way back home.
ScrollView {
    id: root

    contentWidth: availableWidth

    PTTOverlayView {
        x: 34
        y: 40
        width: Math.min(720, root.availableWidth - 68)
        closable: true
        onCloseRequested: AppServices.shell.closePushToTalk()
    }
}
