#include "tests/platform/linux/accessibility/TextTargetProcess.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillvane::testing {

namespace {

// Starting a toolkit and registering on the accessibility bus takes a while under load.
constexpr int answerTimeoutMs = 20000;

} // namespace

TextTargetProcess::TextTargetProcess(Toolkit toolkit, const QProcessEnvironment& environment)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setProcessEnvironment(environment);
    // Debian's interpreter, which has the GTK bindings, whatever comes first on PATH.
    if (toolkit == Toolkit::gtk)
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLVANE_GTK_TEXT_TARGET)});
    else if (toolkit == Toolkit::gtk4)
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLVANE_GTK4_TEXT_TARGET)});
    else
        m_process.start(QStringLiteral(QUILLVANE_QT_TEXT_TARGET), {});
    if (!m_process.waitForStarted(answerTimeoutMs))
        return;
    while (!m_process.canReadLine() && m_process.waitForReadyRead(answerTimeoutMs)) {
    }
    m_process.readLine(); // "ready"
}

TextTargetProcess::~TextTargetProcess()
{
    if (isRunning()) {
        m_process.write("{\"op\":\"quit\"}\n");
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    m_process.waitForFinished(3000);
}

void TextTargetProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(3000);
}

TargetField TextTargetProcess::command(const QJsonObject& command)
{
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(answerTimeoutMs))
            return {};
    }
    const QJsonObject answer = QJsonDocument::fromJson(m_process.readLine()).object();
    return TargetField{answer["pid"].toInteger(), answer["text"].toString(), answer["start"].toInteger(),
                       answer["end"].toInteger()};
}

TargetField TextTargetProcess::focus(const QString& field)
{
    return command({{"op", "focus"}, {"field", field}});
}

TargetField TextTargetProcess::set(const QString& field, const QString& text)
{
    return command({{"op", "set"}, {"field", field}, {"text", text}});
}

TargetField TextTargetProcess::select(const QString& field, qsizetype start, qsizetype end)
{
    return command({{"op", "select"}, {"field", field}, {"start", start}, {"end", end}});
}

TargetField TextTargetProcess::get(const QString& field)
{
    return command({{"op", "get"}, {"field", field}});
}

} // namespace quillvane::testing
