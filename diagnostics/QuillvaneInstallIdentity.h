#pragma once

#include <QUuid>

namespace quillvane {

class UserDefaults;

// The random identifier of this installation, shared by usage statistics and feedback.
// It is made on the first call that needs it, never before.
class QuillvaneInstallIdentity {
public:
    QuillvaneInstallIdentity() = delete;

    static inline const QString defaultsKey = QStringLiteral("feedback.installUUID");

    // The stored identity, or a new one stored in upper-case canonical text when there is
    // none or what is stored is not a UUID. Callable from any thread: a process-wide lock
    // makes reading and creating one step.
    static QUuid current(UserDefaults& defaults);

    // 36 characters, upper case: how the identity travels.
    static QString canonicalText(const QUuid& identity);
};

} // namespace quillvane
