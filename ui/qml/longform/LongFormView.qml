import QtQuick
import QtQuick.Controls
import Quillvane

// The long-form destination: the source choice before a recording, the recording
// itself, and the review of a finished or opened transcript, as the recording's phase
// says. Leaving goes back to where the user came from. Not a bound-component file: the
// Loader instantiates the faces' components, which Qt 6.4 refuses for bound ones.
ScrollView {
    id: root

    readonly property LongFormViewModel view: AppServices.longForm

    contentWidth: availableWidth
    contentHeight: Math.max(availableHeight, face.implicitHeight + 31 + 26)
    background: Rectangle { color: Colors.background }

    Loader {
        id: face
        x: 34
        y: 31
        width: root.availableWidth - 34 - 56
        height: root.contentHeight - 31 - 26
        sourceComponent: {
            switch (root.view.face) {
            case LongFormViewModel.SourceChoice:
                return sourceChoice;
            case LongFormViewModel.Live:
                return live;
            default:
                return review;
            }
        }
    }

    Component {
        id: sourceChoice
        SourceChoiceFace {
            view: root.view
            onCancelled: AppServices.shell.backFromLongForm()
        }
    }
    Component {
        id: live
        LiveFace { view: root.view }
    }
    Component {
        id: review
        ReviewFace {
            view: root.view
            onDone: AppServices.shell.backFromLongForm()
        }
    }
}
