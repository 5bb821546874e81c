#include "diagnostics/crash/RestrictedCrashPayload.h"

#include "diagnostics/CanonicalUuid.h"
#include "diagnostics/crash/CrashReportConsentGate.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <limits>

namespace quillvane::crash::RestrictedCrashPayload {

namespace {

const QStringList kAllowedExceptionTypes = {
    QStringLiteral("EXC_BAD_ACCESS"), QStringLiteral("EXC_BAD_INSTRUCTION"), QStringLiteral("EXC_BREAKPOINT"),
    QStringLiteral("EXC_ARITHMETIC"), QStringLiteral("EXC_CRASH"),           QStringLiteral("EXC_RESOURCE"),
    QStringLiteral("SIGABRT"),        QStringLiteral("SIGSEGV"),             QStringLiteral("SIGBUS"),
    QStringLiteral("SIGILL"),         QStringLiteral("SIGFPE"),              QStringLiteral("SIGTRAP"),
};
const QStringList kEnvironments = {QStringLiteral("production"), QStringLiteral("development"), QStringLiteral("test")};
// Mangled names of functions in namespace quillvane, const members and local entities.
const QStringList kOwnCodePrefixes = {QStringLiteral("_ZN9quillvane"), QStringLiteral("_ZNK9quillvane"),
                                      QStringLiteral("_ZZN9quillvane"), QStringLiteral("_ZZNK9quillvane")};
constexpr int kLongestFunctionName = 256;
constexpr quint64 kHighestOffset = 0xFFFFFFFF00000000ULL;

struct Image {
    QUuid debugId;
    quint64 address;
    quint64 size;
};

// JSON numbers are doubles; a size beyond the address space covers all of it.
quint64 imageSize(double size)
{
    constexpr double beyondAddresses = 18446744073709551616.0;
    return size >= beyondAddresses ? std::numeric_limits<quint64>::max() : quint64(size);
}

// The one debug image that is the running executable, or nothing.
std::optional<Image> executableImage(const QJsonObject& event, const QString& executablePath)
{
    if (executablePath.isEmpty())
        return std::nullopt;
    const QString executable = QDir::cleanPath(executablePath);
    std::optional<Image> found;
    int matches = 0;
    for (const QJsonValue& value : event.value(QStringLiteral("debug_meta")).toObject().value(QStringLiteral("images")).toArray()) {
        const QJsonObject image = value.toObject();
        const QString codeFile = image.value(QStringLiteral("code_file")).toString();
        if (image.value(QStringLiteral("type")).toString() != QStringLiteral("elf") || !codeFile.startsWith(QLatin1Char('/'))
            || QDir::cleanPath(codeFile) != executable)
            continue;
        ++matches;
        const QString debugId = image.value(QStringLiteral("debug_id")).toString();
        const auto address = parseAddress(image.value(QStringLiteral("image_addr")).toString());
        const double size = image.value(QStringLiteral("image_size")).toDouble();
        const auto uuid = parseCanonicalUuid(debugId);
        found = uuid && address && size > 0 ? std::optional(Image{*uuid, *address, imageSize(size)}) : std::nullopt;
    }
    return matches == 1 ? found : std::nullopt;
}

std::optional<QJsonObject> signalMetadata(const QJsonObject& mechanism)
{
    const QJsonObject signal = mechanism.value(QStringLiteral("meta")).toObject().value(QStringLiteral("signal")).toObject();
    const QJsonValue number = signal.value(QStringLiteral("number"));
    if (!number.isDouble())
        return std::nullopt;
    QJsonObject kept{{QStringLiteral("number"), number}};
    const QJsonValue code = signal.value(QStringLiteral("code"));
    if (code.isDouble())
        kept.insert(QStringLiteral("code"), code);
    return kept;
}

QJsonObject mechanismOf(const QJsonObject& incoming)
{
    QJsonObject mechanism{{QStringLiteral("type"), QStringLiteral("native")}, {QStringLiteral("handled"), false}};
    if (const auto signal = signalMetadata(incoming.value(QStringLiteral("mechanism")).toObject()))
        mechanism.insert(QStringLiteral("meta"), QJsonObject{{QStringLiteral("signal"), *signal}});
    return mechanism;
}

std::optional<QJsonObject> rebuiltFrame(const QJsonObject& incoming, const std::optional<Image>& image)
{
    QJsonObject frame;
    if (const auto function = sanitisedFunctionName(incoming.value(QStringLiteral("function")).toString()))
        frame.insert(QStringLiteral("function"), *function);
    const auto address = parseAddress(incoming.value(QStringLiteral("instruction_addr")).toString());
    if (image && address && *address >= image->address && *address - image->address < image->size
        && *address - image->address < kHighestOffset) {
        const quint64 rebased = *address - image->address + rebasedImageAddress;
        frame.insert(QStringLiteral("instruction_addr"), QStringLiteral("0x") + QString::number(rebased, 16));
    }
    if (frame.isEmpty())
        return std::nullopt;
    frame.insert(QStringLiteral("in_app"), true);
    return frame;
}

QJsonArray rebuiltFrames(const QJsonObject& exception, const std::optional<Image>& image)
{
    QJsonArray frames;
    const QJsonArray incoming =
        exception.value(QStringLiteral("stacktrace")).toObject().value(QStringLiteral("frames")).toArray();
    for (const QJsonValue& value : incoming) {
        const QJsonObject frame = value.toObject();
        if (frame.value(QStringLiteral("in_app")) != QJsonValue(true))
            continue;
        if (const auto rebuilt = rebuiltFrame(frame, image))
            frames.append(*rebuilt);
    }
    // Outermost first: the crash site is at the end.
    while (frames.size() > keptFrames)
        frames.removeFirst();
    return frames;
}

bool hasAddress(const QJsonArray& frames)
{
    return std::any_of(frames.begin(), frames.end(), [](const QJsonValue& frame) {
        return frame.toObject().contains(QStringLiteral("instruction_addr"));
    });
}

} // namespace

std::optional<quint64> parseAddress(const QString& text)
{
    if (!text.startsWith(QStringLiteral("0x")) || text.size() < 3 || text.size() > 18)
        return std::nullopt;
    const QString digits = text.mid(2);
    const bool allHex = std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return c.unicode() < 128 && std::isxdigit(c.unicode());
    });
    if (!allHex)
        return std::nullopt;
    return digits.toULongLong(nullptr, 16);
}

std::optional<QString> sanitisedFunctionName(const QString& name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.$]+$"));
    if (name.isEmpty() || name.size() > kLongestFunctionName)
        return std::nullopt;
    const QString cut = name.left(name.indexOf(QLatin1Char('(')));
    const bool ownCode = std::any_of(kOwnCodePrefixes.begin(), kOwnCodePrefixes.end(),
                                     [&](const QString& prefix) { return cut.startsWith(prefix); });
    if (!ownCode || !allowed.match(cut).hasMatch())
        return std::nullopt;
    return cut;
}

std::optional<QJsonObject> restrict(const QJsonObject& event, const CrashRelease& configured,
                                    const QString& executablePath)
{
    std::optional<QJsonObject> unhandled;
    for (const QJsonValue& value : event.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray()) {
        const QJsonObject mechanism = value.toObject().value(QStringLiteral("mechanism")).toObject();
        if (mechanism.value(QStringLiteral("handled")) == QJsonValue(false)) {
            unhandled = value.toObject();
            break;
        }
    }
    if (!unhandled || event.contains(QStringLiteral("type")))
        return std::nullopt;

    static const QRegularExpression releasePattern(
        QStringLiteral("^app\\.quillvane\\.mac@[0-9]+(?:\\.[0-9]+){1,3}\\+[0-9]+$"));
    const QString incomingRelease = event.value(QStringLiteral("release")).toString();
    const bool releaseMatches = releasePattern.match(incomingRelease).hasMatch();
    const QString incomingEnvironment = event.value(QStringLiteral("environment")).toString();

    const std::optional<Image> image = executableImage(event, executablePath);
    const QString incomingType = unhandled->value(QStringLiteral("type")).toString();
    QJsonObject exception{
        {QStringLiteral("type"), kAllowedExceptionTypes.contains(incomingType) ? incomingType : QStringLiteral("NativeCrash")},
        {QStringLiteral("mechanism"), mechanismOf(*unhandled)},
    };
    const QJsonArray frames = rebuiltFrames(*unhandled, image);
    if (!frames.isEmpty()) {
        exception.insert(QStringLiteral("stacktrace"),
                         QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("registers"), QJsonObject()}});
    }

    QJsonObject rebuilt{
        {QStringLiteral("level"), QStringLiteral("fatal")},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("release"), releaseMatches ? incomingRelease : configured.release},
        {QStringLiteral("dist"), releaseMatches ? incomingRelease.section(QLatin1Char('+'), -1) : configured.build},
        {QStringLiteral("environment"),
         kEnvironments.contains(incomingEnvironment) ? incomingEnvironment : configured.environment},
        {QStringLiteral("contexts"),
         QJsonObject{{QStringLiteral("os"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Linux")},
                                                         {QStringLiteral("version"), configured.osVersion}}}}},
        {QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}}},
    };
    if (image && hasAddress(frames)) {
        const QJsonObject debugImage{{QStringLiteral("type"), QStringLiteral("elf")},
                                     {QStringLiteral("debug_id"), image->debugId.toString(QUuid::WithoutBraces).toUpper()},
                                     {QStringLiteral("image_addr"), QStringLiteral("0x100000000")},
                                     {QStringLiteral("code_file"), QStringLiteral("quillvane")}};
        rebuilt.insert(QStringLiteral("debug_meta"), QJsonObject{{QStringLiteral("images"), QJsonArray{debugImage}}});
    }
    return rebuilt;
}

std::optional<QJsonObject> beforeSend(const QJsonObject& event, const CrashReportConsentGate& gate,
                                      const CrashRelease& configured, const QString& executablePath)
{
    if (!gate.isAllowed())
        return std::nullopt;
    return restrict(event, configured, executablePath);
}

} // namespace quillvane::crash::RestrictedCrashPayload
