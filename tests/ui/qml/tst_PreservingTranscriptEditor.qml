import QtQuick
import QtTest
import Quillvane

// The transcript editor keeps the user's place while the recording adds to the text.
Item {
    id: host

    property string transcript: ""
    property var edits: []

    width: 420
    height: 220

    PreservingTranscriptEditor {
        id: editor
        width: parent.width
        height: parent.height - 20
        text: host.transcript
        accessibleName: "Transcript"
        onEdited: text => {
            host.edits.push(text);
            host.transcript = text;
        }
    }

    Rectangle {
        id: after
        y: parent.height - 20
        width: 20
        height: 20
        activeFocusOnTab: true
    }

    TestCase {
        name: "PreservingTranscriptEditor"
        when: windowShown

        readonly property var flickable: editor.contentItem

        // Numbered sentences, so that a misplaced character shows where it went.
        function sentences(first, count) {
            let text = "";
            for (let i = first; i < first + count; ++i)
                text += (text.length > 0 ? " " : "") + "Sentence number " + i + " of the recognised speech.";
            return text;
        }

        function init() {
            host.transcript = "";
            host.edits = [];
            editor.area.cursorPosition = 0;
            flickable.contentY = 0;
        }

        function scrollTo(y) {
            flickable.contentY = y;
            compare(flickable.contentY, y);
        }

        function test_appendedTextKeepsSelectionCaretAndScroll_data() {
            return [
                { tag: "selection forwards", anchor: 120, caret: 180 },
                { tag: "selection backwards", anchor: 180, caret: 120 },
                { tag: "caret only", anchor: 150, caret: 150 },
            ];
        }

        function test_appendedTextKeepsSelectionCaretAndScroll(data) {
            host.transcript = sentences(1, 60);
            editor.area.select(data.anchor, data.caret);
            scrollTo(400);
            host.transcript = host.transcript + " " + sentences(61, 20);

            compare(editor.area.text, host.transcript);
            compare(editor.area.selectionStart, Math.min(data.anchor, data.caret));
            compare(editor.area.selectionEnd, Math.max(data.anchor, data.caret));
            compare(editor.area.cursorPosition, data.caret);
            compare(flickable.contentY, 400);
            compare(host.edits.length, 0, "an outside change is no edit");
        }

        function test_replacedTextClampsTheSelectionToItsLength() {
            host.transcript = sentences(1, 40);
            editor.area.select(900, 1000);
            host.transcript = sentences(1, 5);
            compare(editor.area.text, host.transcript);
            compare(editor.area.selectionEnd, host.transcript.length);
            compare(editor.area.selectionStart, Math.min(900, host.transcript.length));

            host.transcript = "Corrected " + sentences(1, 3);
            editor.area.cursorPosition = 10;
            host.transcript = "Now " + sentences(1, 3);
            compare(editor.area.text, host.transcript);
            compare(editor.area.cursorPosition, 10);
            compare(host.edits.length, 0);
        }

        function test_typingWritesTheWholeTextBack() {
            host.transcript = "Hello world";
            editor.area.forceActiveFocus();
            editor.area.cursorPosition = 5;
            keyClick(Qt.Key_Comma);
            compare(host.edits.length, 1);
            compare(host.edits[0], "Hello, world");
            compare(host.transcript, "Hello, world");
            compare(editor.area.cursorPosition, 6);
        }

        function test_tabMovesOnWithoutWritingATab() {
            host.transcript = "Hello";
            editor.area.forceActiveFocus();
            keyClick(Qt.Key_Tab);
            verify(after.activeFocus, "Tab stayed in the editor");
            compare(host.transcript, "Hello");
            keyClick(Qt.Key_Backtab);
            verify(editor.area.activeFocus, "Shift+Tab did not come back");
            compare(host.edits.length, 0);
        }

        function test_markupIsShownAsTyped() {
            const typed = "<b>bold</b> <img src=\"file:///etc/hostname\"> &amp;";
            host.transcript = typed;
            compare(editor.area.text, typed);
            compare(editor.area.length, typed.length);
            compare(editor.area.getText(0, 3), "<b>");
        }

        // An hour of speech is about 60 000 characters, recognised 20 s at a time.
        function test_anHourOfChunksKeepsThePlace() {
            host.transcript = sentences(1, 10);
            editor.area.select(30, 45);
            let next = 11;
            let scrolled = false;
            while (host.transcript.length < 60000) {
                host.transcript = host.transcript + " " + sentences(next, 8);
                next += 8;
                if (!scrolled && host.transcript.length > 15000) {
                    scrollTo(1200);
                    scrolled = true;
                }
            }
            compare(editor.area.length, host.transcript.length);
            compare(editor.area.selectionStart, 30);
            compare(editor.area.selectionEnd, 45);
            compare(flickable.contentY, 1200);
            verify(flickable.contentHeight > 10000, "laid out " + flickable.contentHeight);
            compare(host.edits.length, 0);
        }
    }
}
