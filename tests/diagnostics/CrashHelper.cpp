// A small program linking the crash client, for tests that need real crashes of a real
// process. It starts crash reporting as the application would, waits for the stored
// reports to be uploaded, and then crashes as asked:
//   crash_helper --info Info.json --defaults defaults.json --storage DIR
//                --origin https://127.0.0.1:PORT --authority ca.pem
//                --consent on|off --crash none|null|abort|overflow [--canary TEXT]
#include "core/Bundle.h"
#include "core/UserDefaults.h"
#include "diagnostics/SentryCrashReporting.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSslCertificate>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillvane::crashtest {

// Kept out of line and in our namespace, so that the uploaded frames name them.
[[gnu::noinline]] void dereferenceNull()
{
    // Both volatile: the compiler may neither assume the pointer's value nor drop the write.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

[[gnu::noinline]] void abortNow()
{
    std::abort();
}

[[gnu::noinline]] int overflowStack(int depth)
{
    volatile char frame[4096];
    frame[depth % sizeof frame] = char(depth);
    // Used after the call, so the recursion cannot become a loop.
    return depth < 0 ? 0 : overflowStack(depth + 1) + frame[depth % sizeof frame];
}

} // namespace quillvane::crashtest

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    for (const char* name : {"info", "defaults", "storage", "origin", "authority", "consent", "crash", "canary"})
        parser.addOption({QString::fromLatin1(name), QString(), QStringLiteral("value")});
    parser.process(application);

    // Text the process holds while it crashes, as a transcript would be.
    QByteArray heldText = parser.value(QStringLiteral("canary")).toUtf8();
    volatile char onStack[128] = {};
    std::memcpy(const_cast<char*>(onStack), heldText.constData(), std::min<std::size_t>(heldText.size(), 127));

    const quillvane::Bundle bundle(parser.value(QStringLiteral("info")), {});
    quillvane::UserDefaults defaults(parser.value(QStringLiteral("defaults")));
    quillvane::CrashReportingSetup setup;
    setup.storageDirectory = parser.value(QStringLiteral("storage"));
    setup.ingestion = {QUrl(parser.value(QStringLiteral("origin"))),
                       QSslCertificate::fromPath(parser.value(QStringLiteral("authority")))};
    setup.project = QStringLiteral("42");
    setup.executablePath = QCoreApplication::applicationFilePath();
    quillvane::SentryCrashReporting reporting(bundle, defaults, setup);

    if (parser.value(QStringLiteral("consent")) != QStringLiteral("on")) {
        reporting.apply(false);
        return 0;
    }
    QEventLoop uploads;
    QObject::connect(&reporting, &quillvane::SentryCrashReporting::uploadsFinished, &uploads, &QEventLoop::quit);
    reporting.apply(true);
    if (!reporting.isStarted()) {
        std::fputs("crash reporting did not start\n", stderr);
        return 3;
    }
    uploads.exec();

    const QString crash = parser.value(QStringLiteral("crash"));
    if (crash == QStringLiteral("null"))
        quillvane::crashtest::dereferenceNull();
    else if (crash == QStringLiteral("abort"))
        quillvane::crashtest::abortNow();
    else if (crash == QStringLiteral("overflow"))
        return quillvane::crashtest::overflowStack(0);
    return onStack[0] == '\x01' ? 4 : 0;
}
