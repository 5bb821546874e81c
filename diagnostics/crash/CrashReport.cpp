#include "diagnostics/crash/CrashReport.h"

#include <QList>

#include <algorithm>
#include <charconv>

namespace quillvane::crash {

namespace {

constexpr char kMagic[] = "quillvane-crash-report 1";

// Appends to a fixed buffer and remembers whether everything fitted.
class Writer {
public:
    Writer(char* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

    void text(const char* value) noexcept
    {
        for (; *value; ++value)
            put(*value);
    }
    void decimal(std::int64_t value) noexcept
    {
        if (value < 0)
            put('-');
        // Unsigned, so the most negative value has a magnitude too.
        std::uint64_t magnitude = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
        digits(magnitude, 10);
    }
    void hexadecimal(std::uint64_t value) noexcept
    {
        text("0x");
        digits(value, 16);
    }
    std::size_t finish() const noexcept { return m_overflow ? 0 : m_length; }

private:
    void digits(std::uint64_t value, unsigned base) noexcept
    {
        char reversed[24];
        std::size_t count = 0;
        do {
            reversed[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);
        while (count > 0)
            put(reversed[--count]);
    }
    void put(char character) noexcept
    {
        if (m_length < m_capacity)
            m_buffer[m_length++] = character;
        else
            m_overflow = true;
    }

    char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_length = 0;
    bool m_overflow = false;
};

bool isLowerHex(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

template <typename T>
std::optional<T> number(const QByteArray& text, int base)
{
    T value{};
    const char* end = text.constData() + text.size();
    const auto [stop, error] = std::from_chars(text.constData(), end, value, base);
    if (text.isEmpty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// "0x" and 1 to 16 lower-case hexadecimal digits.
std::optional<quint64> address(const QByteArray& text)
{
    if (!text.startsWith("0x") || text.size() < 3 || text.size() > 18 || !isLowerHex(text.mid(2)))
        return std::nullopt;
    return number<quint64>(text.mid(2), 16);
}

// The value of a "key value" line when its key is the expected one.
std::optional<QByteArray> field(const QByteArray& line, const char* key)
{
    const QByteArray prefix = QByteArray(key) + ' ';
    if (!line.startsWith(prefix))
        return std::nullopt;
    return line.mid(prefix.size());
}

template <typename T>
std::optional<T> decimalField(const QByteArray& line, const char* key)
{
    const auto value = field(line, key);
    return value ? number<T>(*value, 10) : std::nullopt;
}

std::optional<quint64> addressField(const QByteArray& line, const char* key)
{
    const auto value = field(line, key);
    return value ? address(*value) : std::nullopt;
}

} // namespace

Result<CrashReport, CrashReportError> parseCrashReport(const QByteArray& bytes)
{
    if (bytes.size() > maxReportBytes)
        return CrashReportError::tooLarge;
    QList<QByteArray> lines = bytes.split('\n');
    if (lines.first() != kMagic)
        return CrashReportError::unknownFormat;
    // The last line is the empty rest after the final newline.
    if (lines.size() < 9 || lines.last() != "" || lines.at(lines.size() - 2) != "end")
        return CrashReportError::incomplete;
    lines.removeLast();
    lines.removeLast();

    CrashReport report;
    const auto signal = decimalField<int>(lines.at(1), "signal");
    const auto code = decimalField<int>(lines.at(2), "code");
    const auto time = decimalField<std::int64_t>(lines.at(3), "time");
    const auto buildId = field(lines.at(4), "build-id");
    const auto imageStart = addressField(lines.at(5), "image-start");
    const auto imageSize = addressField(lines.at(6), "image-size");
    if (!signal || *signal < 1 || *signal > 64 || !code || !time || *time < 0 || !buildId
        || buildId->size() > 128 || buildId->size() % 2 != 0 || !isLowerHex(*buildId) || !imageStart || !imageSize)
        return CrashReportError::malformed;
    if (std::size_t(lines.size() - 7) > maxFrames)
        return CrashReportError::malformed;
    for (qsizetype index = 7; index < lines.size(); ++index) {
        const auto frame = addressField(lines.at(index), "frame");
        if (!frame)
            return CrashReportError::malformed;
        report.frames.push_back(*frame);
    }
    report.signal = *signal;
    report.code = *code;
    report.time = *time;
    report.buildId = *buildId;
    report.imageStart = *imageStart;
    report.imageSize = *imageSize;
    return report;
}

std::size_t formatCrashReport(const CrashReportFields& fields, char* buffer, std::size_t capacity) noexcept
{
    Writer writer(buffer, capacity);
    writer.text(kMagic);
    writer.text("\nsignal ");
    writer.decimal(fields.signal);
    writer.text("\ncode ");
    writer.decimal(fields.code);
    writer.text("\ntime ");
    writer.decimal(fields.time);
    writer.text("\nbuild-id ");
    writer.text(fields.buildId);
    writer.text("\nimage-start ");
    writer.hexadecimal(fields.imageStart);
    writer.text("\nimage-size ");
    writer.hexadecimal(fields.imageSize);
    for (std::size_t index = 0; index < fields.frameCount && index < maxFrames; ++index) {
        writer.text("\nframe ");
        writer.hexadecimal(fields.frames[index]);
    }
    writer.text("\nend\n");
    return writer.finish();
}

} // namespace quillvane::crash
