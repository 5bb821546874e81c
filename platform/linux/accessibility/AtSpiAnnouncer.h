#pragma once

#include "dictation/StatusAnnouncer.h"

namespace quillvane {

// Speaks through the screen reader by the accessibility bus's own announcement event
// (object:announcement), which Qt 6.4 has no API for. It is sent on Qt's connection
// to that bus, from the application's root object, so listeners attribute it to this
// application. Without the bus, or with accessibility off, nobody listens and
// nothing is sent.
class AtSpiAnnouncer : public StatusAnnouncer {
public:
    void announce(const QString& text) override;
};

} // namespace quillvane
