#pragma once

#include "core/Result.h"

#include <QString>

namespace quillvane {

// Why the desktop's login start could not be changed, in the system's words.
struct LoginItemFailure {
    QString detail;
};

// Whether the application starts when the user logs in, as the desktop keeps it.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    // Read afresh each time: the user may change it outside the application.
    virtual bool isRegistered() const = 0;
    virtual Result<void, LoginItemFailure> setRegistered(bool registered) = 0;
};

} // namespace quillvane
