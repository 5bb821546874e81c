// The command lines of quillvane and quillvane-transcribe as a shell runs them: help,
// version and misuse need no display and start nothing; a command for the running
// instance says plainly when there is none.
#include "core/Localization.h"
#include "tests/support/QStringPrinter.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// No display of any kind, and a runtime folder of the case's own.
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& runtime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(CommandLineTest, AnswersWithoutADisplayAndExitCodes)
{
    const QString app = QStringLiteral(QUILLVANE_BINARY);
    const QString transcribe = QStringLiteral(QUILLVANE_TRANSCRIBE);
    const QString usage = QStringLiteral("--push-to-talk press|release|toggle");
    const QString transcribeUsage = QStringLiteral("Usage: quillvane-transcribe [--timings]");
    const QString notRunning = localized("shell.cli_not_running");
    struct Case {
        QString program;
        QStringList arguments;
        int exitCode;
        QString out;  // contained in stdout; empty: stdout is empty
        QString err;  // contained in stderr; empty: stderr is empty
    };
    const std::vector<Case> cases{
        {app, {"--help"}, 0, usage, {}},
        {app, {"-h"}, 0, usage, {}},
        {app, {"--version"}, 0, QStringLiteral("Quillvane "), {}},
        {app, {"--help"}, 0, QStringLiteral("--autostart"), {}},
        {app, {"--frobnicate"}, 2, {}, usage},
        {app, {"--autostart", "--frobnicate"}, 2, {}, usage},
        {app, {"stray"}, 2, {}, QStringLiteral("“stray”")},
        {app, {"--push-to-talk"}, 2, {}, usage},
        {app, {"--push-to-talk", "hold"}, 2, {}, QStringLiteral("press, release, toggle")},
        {app, {"--long-form", "pause"}, 2, {}, QStringLiteral("start, stop")},
        {app, {"--push-to-talk", "press", "--long-form", "start"}, 2, {}, localized("shell.cli_error_one_command")},
        {app, {"--push-to-talk", "press"}, 1, {}, notRunning},
        {app, {"--push-to-talk=toggle"}, 1, {}, notRunning},
        {app, {"--long-form", "stop"}, 1, {}, notRunning},
        {transcribe, {"--help"}, 0, transcribeUsage, {}},
        {transcribe, {"--help"}, 0, QStringLiteral("--languages CODES"), {}},
        {transcribe, {"--version"}, 0, QStringLiteral("quillvane-transcribe "), {}},
        {transcribe, {"--frobnicate", "model", "audio.wav"}, 2, {}, transcribeUsage},
        {transcribe, {}, 2, {}, transcribeUsage},
    };
    for (const Case& c : cases) {
        QTemporaryDir runtime;
        ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString shown = QFileInfo(c.program).fileName() + QLatin1Char(' ') + c.arguments.join(QLatin1Char(' '));
        const ProgramRun run = runProgram(c.program, c.arguments, runtime.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << qPrintable(shown) << "\n" << qPrintable(run.err);
        if (c.out.isEmpty())
            EXPECT_TRUE(run.out.isEmpty()) << qPrintable(shown) << ": " << qPrintable(run.out);
        else
            EXPECT_TRUE(run.out.contains(c.out)) << qPrintable(shown) << ": " << qPrintable(run.out);
        if (c.err.isEmpty())
            EXPECT_TRUE(run.err.isEmpty()) << qPrintable(shown) << ": " << qPrintable(run.err);
        else
            EXPECT_TRUE(run.err.contains(c.err)) << qPrintable(shown) << ": " << qPrintable(run.err);
        // Nothing became the running instance.
        const QStringList left = QDir(runtime.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.isEmpty()) << qPrintable(shown) << " left " << qPrintable(left.join(QLatin1Char(' ')));
    }
}

} // namespace
