// A Qt Widgets window of text fields for the insertion tests, driven over stdin like
// gtk_text_target.py: one JSON command a line, one JSON answer a line with the process
// id and the field's text and selection in UTF-16 units.
#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <cstdio>
#include <unistd.h>

namespace {

// A line edit whose text can be read through the accessibility bus but whose
// accessible edits do nothing, as some custom widgets behave; typing still works.
class IgnoringLineEdit : public QLineEdit {
    Q_OBJECT
};

class IgnoringAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit IgnoringAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        return state;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? edit()->text() : QAccessibleWidget::text(t);
    }

    void selection(int, int* start, int* end) const override
    {
        *start = edit()->hasSelectedText() ? edit()->selectionStart() : edit()->cursorPosition();
        *end = edit()->hasSelectedText() ? edit()->selectionEnd() : *start;
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { edit()->setSelection(start, end - start); }
    void removeSelection(int) override { edit()->deselect(); }
    void setSelection(int, int start, int end) override { edit()->setSelection(start, end - start); }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override { return edit()->text().mid(start, end - start); }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = *end = 0;
        return {};
    }

    void deleteText(int, int) override {}
    void insertText(int, const QString&) override {}
    void replaceText(int, int, const QString&) override {}

private:
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
};

QAccessibleInterface* ignoringFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("IgnoringLineEdit") && object->isWidgetType())
        return new IgnoringAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

QJsonObject describe(QWidget* field)
{
    QJsonObject answer{{"pid", qint64(getpid())}};
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        const int start = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
        answer["text"] = line->text();
        answer["start"] = start;
        answer["end"] = line->hasSelectedText() ? line->selectionEnd() : start;
    } else if (auto* edit = qobject_cast<QTextEdit*>(field)) {
        answer["text"] = edit->toPlainText();
        answer["start"] = edit->textCursor().selectionStart();
        answer["end"] = edit->textCursor().selectionEnd();
    }
    return answer;
}

void apply(const QJsonObject& command, QWidget* window, QWidget* field)
{
    const QString op = command["op"].toString();
    auto* line = qobject_cast<QLineEdit*>(field);
    auto* edit = qobject_cast<QTextEdit*>(field);
    if (op == "focus") {
        window->activateWindow();
        window->raise();
        // Without a window manager Qt does not take the X focus itself.
        if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()),
                                XCB_CURRENT_TIME);
            // A round trip, so the focus has moved before the answer goes out.
            free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
        }
        field->setFocus();
    } else if (op == "set") {
        if (line)
            line->setText(command["text"].toString());
        if (edit)
            edit->setPlainText(command["text"].toString());
    } else if (op == "select") {
        const int start = command["start"].toInt();
        const int end = command["end"].toInt();
        if (line)
            line->setSelection(start, end - start);
        if (edit) {
            QTextCursor cursor = edit->textCursor();
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            edit->setTextCursor(cursor);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QAccessible::installFactory(ignoringFactory);
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("quillvane-qt-target");
    auto* layout = new QVBoxLayout(&window);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    auto* readOnly = new QLineEdit(QStringLiteral("read only"));
    readOnly->setReadOnly(true);
    auto* maxLength = new QLineEdit;
    maxLength->setMaxLength(12);
    const QHash<QString, QWidget*> fields{{"entry", new QLineEdit},   {"textview", new QTextEdit},
                                          {"password", password},     {"readonly", readOnly},
                                          {"maxlength", maxLength},   {"ignoring", new IgnoringLineEdit}};
    for (const char* name : {"entry", "textview", "password", "readonly", "maxlength", "ignoring"})
        layout->addWidget(fields[name]);
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        static char line[1 << 16];
        if (!fgets(line, sizeof line, stdin)) {
            application.quit();
            return;
        }
        const QJsonObject command = QJsonDocument::fromJson(line).object();
        if (command["op"].toString() == "quit") {
            application.quit();
            return;
        }
        QWidget* field = fields.value(command["field"].toString());
        apply(command, &window, field);
        std::printf("%s\n", QJsonDocument(describe(field)).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    });
    std::printf("{\"ready\":%d}\n", int(getpid()));
    std::fflush(stdout);
    return application.exec();
}

#include "QtTextTarget.moc"
