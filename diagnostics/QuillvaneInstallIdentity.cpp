#include "diagnostics/QuillvaneInstallIdentity.h"

#include "core/UserDefaults.h"

#include <mutex>

namespace quillvane {

namespace {

// Only the plain 8-4-4-4-12 form counts; braces or other spellings are not an identity.
std::optional<QUuid> parseIdentity(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid identity = QUuid::fromString(text);
    if (identity.isNull())
        return std::nullopt;
    return identity;
}

} // namespace

QUuid QuillvaneInstallIdentity::current(UserDefaults& defaults)
{
    static std::mutex lock;
    const std::lock_guard guard(lock);
    if (const auto stored = defaults.stringValue(defaultsKey)) {
        if (const auto identity = parseIdentity(*stored))
            return *identity;
    }
    const QUuid identity = QUuid::createUuid();
    defaults.setString(defaultsKey, canonicalText(identity));
    return identity;
}

QString QuillvaneInstallIdentity::canonicalText(const QUuid& identity)
{
    return identity.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace quillvane
