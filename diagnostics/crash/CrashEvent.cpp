#include "diagnostics/crash/CrashEvent.h"

#include "diagnostics/crash/ExecutableSymbols.h"

#include <QJsonArray>
#include <QUuid>

#include <csignal>

namespace quillvane::crash {

namespace {

QString hexAddress(quint64 address)
{
    return QStringLiteral("0x") + QString::number(address, 16);
}

// Callers' frames hold return addresses, which may lie just past the end of the calling
// function (after a call that never returns): they are named by the byte before.
QJsonObject frameObject(quint64 address, bool isCrashSite, const CrashReport& report, const ExecutableSymbols* symbols)
{
    const bool inImage = address >= report.imageStart && address - report.imageStart < report.imageSize;
    QJsonObject frame{{QStringLiteral("instruction_addr"), hexAddress(address)},
                      {QStringLiteral("in_app"), inImage}};
    const quint64 offset = address - report.imageStart;
    if (inImage && symbols && (isCrashSite || offset > 0)) {
        if (const auto name = symbols->functionAt(isCrashSite ? offset : offset - 1))
            frame.insert(QStringLiteral("function"), QString::fromLatin1(*name));
    }
    return frame;
}

} // namespace

QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGTRAP:
        return QStringLiteral("SIGTRAP");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    default:
        return QStringLiteral("SIG%1").arg(signal);
    }
}

QString debugIdentifier(const QByteArray& buildIdHex)
{
    QByteArray bytes = QByteArray::fromHex(buildIdHex);
    if (bytes.size() < 16)
        return {};
    bytes.truncate(16);
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject incomingCrashEvent(const CrashReport& report, const CrashRelease& release, const QString& executablePath,
                               const ExecutableSymbols* symbols)
{
    QJsonArray frames;
    for (auto address = report.frames.rbegin(); address != report.frames.rend(); ++address)
        frames.append(frameObject(*address, address + 1 == report.frames.rend(), report, symbols));

    const QJsonObject signal{{QStringLiteral("number"), report.signal},
                             {QStringLiteral("code"), report.code},
                             {QStringLiteral("name"), signalName(report.signal)}};
    const QJsonObject exception{
        {QStringLiteral("type"), signalName(report.signal)},
        {QStringLiteral("mechanism"), QJsonObject{{QStringLiteral("type"), QStringLiteral("signalhandler")},
                                                  {QStringLiteral("handled"), false},
                                                  {QStringLiteral("meta"), QJsonObject{{QStringLiteral("signal"), signal}}}}},
        {QStringLiteral("stacktrace"), QJsonObject{{QStringLiteral("frames"), frames}}},
    };
    const QJsonObject image{{QStringLiteral("type"), QStringLiteral("elf")},
                            {QStringLiteral("code_file"), executablePath},
                            {QStringLiteral("debug_id"), debugIdentifier(report.buildId)},
                            {QStringLiteral("image_addr"), hexAddress(report.imageStart)},
                            {QStringLiteral("image_size"), double(report.imageSize)}};
    return {
        {QStringLiteral("level"), QStringLiteral("fatal")},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("timestamp"), double(report.time)},
        {QStringLiteral("release"), release.release},
        {QStringLiteral("dist"), release.build},
        {QStringLiteral("environment"), release.environment},
        {QStringLiteral("contexts"),
         QJsonObject{{QStringLiteral("os"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Linux")},
                                                         {QStringLiteral("version"), release.osVersion}}}}},
        {QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}}},
        {QStringLiteral("debug_meta"), QJsonObject{{QStringLiteral("images"), QJsonArray{image}}}},
    };
}

} // namespace quillvane::crash
