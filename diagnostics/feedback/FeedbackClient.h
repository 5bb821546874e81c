#pragma once

#include "core/Result.h"
#include "diagnostics/feedback/FeedbackError.h"
#include "diagnostics/network/NetworkSession.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace quillvane {

struct FeedbackSubmission;

// Sends one feedback message per call over its own ephemeral session; nothing is queued
// or sent again.
class FeedbackClient {
public:
    // The service's 30 s of silence; a whole exchange of a minute; answers are small.
    static constexpr NetworkLimits defaultLimits{std::chrono::seconds(30), std::chrono::seconds(60), 64 * 1024};
    // Our encoded message may not be longer; nothing is sent then.
    static constexpr qsizetype largestBody = 25600;

    explicit FeedbackClient(NetworkEndpoint endpoint, NetworkLimits limits = defaultLimits);
    ~FeedbackClient();

    // Succeeds only when the service confirmed the message. Every failure of the
    // transport is uncertain: the message may have arrived.
    QCoro::Task<Result<void, FeedbackError>> submit(FeedbackSubmission submission);

private:
    std::unique_ptr<NetworkSession> m_session;
};

} // namespace quillvane
