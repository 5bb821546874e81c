#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace quillvane::testing {

// The text fields' state as the target application itself reports it.
struct TargetField {
    qint64 processID = 0;
    QString text;
    qsizetype selectionStart = 0;
    qsizetype selectionEnd = 0;
};

// A GTK 3 or Qt Widgets window of text fields in another process (see
// gtk_text_target.py): entry, textview, password, readonly, maxlength, ignoring; or a
// GTK 4 window with an entry and a textview (gtk4_text_target.py).
class TextTargetProcess {
public:
    enum class Toolkit { gtk, gtk4, qt };

    // environment: the display the window goes to (X11 by default; a Wayland client's
    // environment puts it on the compositor).
    explicit TextTargetProcess(Toolkit toolkit,
                               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~TextTargetProcess();

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processID() const { return m_process.processId(); }

    TargetField focus(const QString& field);
    TargetField set(const QString& field, const QString& text);
    TargetField select(const QString& field, qsizetype start, qsizetype end);
    TargetField get(const QString& field);
    void kill();

private:
    TargetField command(const QJsonObject& command);

    QProcess m_process;
};

} // namespace quillvane::testing
