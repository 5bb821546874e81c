#include "tests/support/X11Clipboard.h"

#include "tests/support/AwaitTask.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>
#include <QProcess>

namespace quillvane::testing {

namespace {

constexpr std::chrono::seconds xclipTimeout{10};

QCoro::Task<std::optional<QString>> readClipboard()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    const bool finished = co_await qCoro(xclip).waitForFinished(xclipTimeout);
    if (!finished || xclip.exitCode() != 0)
        co_return std::nullopt;
    co_return QString::fromUtf8(xclip.readAllStandardOutput());
}

QCoro::Task<bool> takeClipboard(QString text)
{
    QProcess xclip;
    // xclip forks a child that keeps the clipboard; the parent ends once it is set.
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    const bool finished = co_await qCoro(xclip).waitForFinished(xclipTimeout);
    if (!finished || xclip.exitCode() != 0)
        co_return false;
    // The forked child takes the clipboard a moment after the parent has gone.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto readTask = readClipboard();
        const std::optional<QString> seen = co_await readTask;
        if (seen == text)
            co_return true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    co_return false;
}

// Where the clipboard already holds the text, it would read back at once, before the new
// owner has it: a text no client has offered takes it first, so that the read-back can
// only come from the new owner.
QCoro::Task<bool> ownClipboard(QString text)
{
    static int taken = 0;
    if (co_await readClipboard() == text) {
        const QString fresh = QStringLiteral("quillvane-test-clipboard-%1-%2").arg(QCoreApplication::applicationPid()).arg(++taken);
        if (!co_await takeClipboard(fresh))
            co_return false;
    }
    co_return co_await takeClipboard(text);
}

} // namespace

std::optional<QString> clipboardAsOthersSeeIt()
{
    return awaitTask(readClipboard());
}

bool giveClipboardToAnotherClient(const QString& text)
{
    return awaitTask(ownClipboard(text));
}

} // namespace quillvane::testing
