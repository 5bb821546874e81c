#include "diagnostics/QuillvaneInstallIdentity.h"

#include "core/UserDefaults.h"
#include "diagnostics/CanonicalUuid.h"

#include <mutex>

namespace quillvane {

QUuid QuillvaneInstallIdentity::current(UserDefaults& defaults)
{
    static std::mutex lock;
    const std::lock_guard guard(lock);
    if (const auto stored = defaults.stringValue(defaultsKey)) {
        if (const auto identity = parseCanonicalUuid(*stored))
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
