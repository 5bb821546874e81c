// Time from the application's main() to its window's first frame, as the application
// logs it on CLOCK_MONOTONIC, for a first run (empty profile) and for a returning user
// (home screen). Each iteration starts the built application on a scratch profile and
// ends it after the frame; model loading is not part of the figure. Run under
// tools/with-test-services.sh, which gives it an X server and the desktop's services.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <optional>

namespace {

constexpr int kPatienceMilliseconds = 60000;

// One start of the application on a profile of its own; the first frame's time in
// milliseconds, or nothing when it never reported one.
std::optional<double> firstFrameMilliseconds(bool returningUser)
{
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config/Quillvane"));
    QDir().mkpath(config);
    if (returningUser) {
        QFile defaults(config + QStringLiteral("/defaults.json"));
        if (!defaults.open(QIODevice::WriteOnly) || defaults.write(R"({"onboarding.hasCompletedPermissionSetup": true})") < 0)
            return std::nullopt;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quillvane.startup.info=true"));
    QProcess application;
    application.setProcessEnvironment(environment);
    application.setReadChannel(QProcess::StandardError);
    application.start(QStringLiteral(QUILLVANE_BINARY), {});

    static const QRegularExpression frameLine(QStringLiteral("first frame ([0-9.]+) ms"));
    QString errors;
    std::optional<double> milliseconds;
    while (!milliseconds && application.waitForReadyRead(kPatienceMilliseconds)) {
        errors += QString::fromLocal8Bit(application.readAll());
        const QRegularExpressionMatch match = frameLine.match(errors);
        if (match.hasMatch())
            milliseconds = match.captured(1).toDouble();
    }
    if (application.processId() > 0)
        ::kill(pid_t(application.processId()), SIGTERM);
    if (!application.waitForFinished(20000))
        application.kill();
    return milliseconds;
}

void measureFirstFrame(benchmark::State& state, bool returningUser)
{
    for (auto _ : state) {
        const std::optional<double> milliseconds = firstFrameMilliseconds(returningUser);
        if (!milliseconds) {
            state.SkipWithError("the application reported no first frame");
            return;
        }
        state.SetIterationTime(*milliseconds / 1000.0);
    }
}

void BM_FirstFrameOnFirstRun(benchmark::State& state) { measureFirstFrame(state, false); }
void BM_FirstFrameOnHome(benchmark::State& state) { measureFirstFrame(state, true); }

BENCHMARK(BM_FirstFrameOnFirstRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FirstFrameOnHome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
