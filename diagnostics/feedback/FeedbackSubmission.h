#pragma once

#include "core/Result.h"
#include "diagnostics/feedback/FeedbackError.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillvane {

class Bundle;
class UserDefaults;

// What the record says about this system besides the user's words.
struct FeedbackSystemFacts {
    QString osVersion;    // the kernel's major.minor.patch
    QString deviceModel;  // maker and model from the firmware tables
    QString locale;       // e.g. en_GB
    QString timeZone;     // e.g. Europe/Berlin

    static FeedbackSystemFacts current();
};

// The kernel release's first three numbers, e.g. "6.1.0" of "6.1.0-18-amd64"; missing
// numbers are 0.
QString kernelVersionNumbers(const QString& release);

// One validated feedback message with the facts that travel with it. The member names
// are those of the service's JSON.
struct FeedbackSubmission {
    enum class Kind { general, bug, feature };

    QString user_uuid;
    QString feedback_type;
    QString description;
    QString app_name;
    QString app_version;
    QString os_platform;
    QString device_model;
    std::optional<QString> app_build;
    QString os_version;
    QString app_locale;
    QString time_zone;
    std::optional<QString> user_name;
    std::optional<QString> user_email;

    // Trims and checks the user's input, in this order: description, name, address. Only
    // a valid record reads (and on first use makes) the install identity from defaults.
    static Result<FeedbackSubmission, FeedbackError> make(Kind kind, const QString& description, const QString& name,
                                                          const QString& email, UserDefaults& defaults,
                                                          const Bundle& bundle, const FeedbackSystemFacts& facts);

    // One JSON object, members in the order above, absent optionals left out, text as
    // UTF-8 without escaping beyond what JSON requires.
    QByteArray encoded() const;
};

} // namespace quillvane
