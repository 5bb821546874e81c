#pragma once

#include <QString>

namespace quillvane {

// Speaks a status line through the desktop's screen reader at high priority.
class StatusAnnouncer {
public:
    virtual ~StatusAnnouncer() = default;
    virtual void announce(const QString& text) = 0;
};

} // namespace quillvane
