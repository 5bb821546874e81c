pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillvane

// The transcript as editable plain text. The recording keeps adding to it while the
// user reads or corrects it: a text that only grew gets just its new tail inserted
// (an hour's transcript is not laid out again for every chunk), any other change from
// outside replaces it, and either way the selection, clamped to the new length, and
// the scroll position stay where the user left them.
ScrollView {
    id: root

    // The transcript from outside; a change by the user comes back through edited().
    required property string text
    property string accessibleName
    property string accessibleHint
    readonly property TextArea area: area

    signal edited(string text)

    contentWidth: availableWidth
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    activeFocusOnTab: false

    onTextChanged: area.takeOutsideText()

    TextArea {
        id: area

        property bool isApplyingOutsideText: false

        function takeOutsideText() {
            if (text === root.text)
                return;
            const flickable = root.contentItem;
            const top = flickable.contentY;
            const start = selectionStart;
            const end = selectionEnd;
            const caret = cursorPosition;
            isApplyingOutsideText = true;
            if (root.text.startsWith(text))
                insert(length, root.text.slice(length));
            else
                text = root.text;
            if (start !== end)
                select(Math.min(caret === start ? end : start, length), Math.min(caret, length));
            else
                cursorPosition = Math.min(caret, length);
            flickable.contentY = Math.max(0, Math.min(top, flickable.contentHeight - flickable.height));
            isApplyingOutsideText = false;
        }

        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        selectByMouse: true
        persistentSelection: true
        font.pixelSize: 15
        color: Colors.ink
        selectionColor: Colors.accent
        selectedTextColor: Colors.onAccent
        padding: 12
        // Tab moves on, as everywhere else on the screen; a transcript has no use for
        // tab characters, and a keyboard user would otherwise be held in the editor.
        Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
        Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
        Accessible.name: root.accessibleName
        Accessible.description: root.accessibleHint
        background: Rectangle {
            color: Colors.background
            radius: 8
            border.width: area.activeFocus ? 2 : 1
            border.color: area.activeFocus ? Colors.focusRing : Colors.hairline
        }

        Component.onCompleted: {
            isApplyingOutsideText = true;
            text = root.text;
            cursorPosition = 0;
            isApplyingOutsideText = false;
        }
        onTextChanged: {
            if (!isApplyingOutsideText && text !== root.text)
                root.edited(text);
        }
    }
}
