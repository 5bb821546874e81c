#pragma once

#include "dictation/PushToTalkUsage.h"

#include <QString>
#include <QUuid>

#include <memory>

namespace quillvane {

// A text kept from an earlier dictation so that the user can still copy it.
struct PTTPreviousTranscript {
    QUuid id;
    QString text;
    bool wasCopied = false;
    // Put into a text field (read back there, or typed where it could not be read);
    // otherwise the list is the only place the text is kept.
    bool reachedField = false;
    // Saved to the history from the list or the tray.
    bool wasSaved = false;
    // The dictation's usage attempt while its outcome is still unreported.
    std::shared_ptr<PushToTalkUsageAttempt> usageAttempt;

    bool operator==(const PTTPreviousTranscript&) const = default;
};

} // namespace quillvane
