#pragma once

namespace quillvane {

// What the diagnostics choices need of the two senders. Applying false is always
// accepted and stops the sender; applying true to a sender that is not ready (or not
// available) leaves it stopped.

class UsageStatisticsSender {
public:
    virtual ~UsageStatisticsSender() = default;
    // The build is configured for usage statistics; computed on every read.
    virtual bool isReady() const = 0;
    virtual void applyConsent(bool consent) = 0;
};

class CrashReportSender {
public:
    virtual ~CrashReportSender() = default;
    virtual bool isAvailable() const = 0;
    virtual void apply(bool enabled) = 0;
};

} // namespace quillvane
