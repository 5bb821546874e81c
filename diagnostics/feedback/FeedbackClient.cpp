#include "diagnostics/feedback/FeedbackClient.h"

#include "diagnostics/feedback/FeedbackAnswer.h"
#include "diagnostics/feedback/FeedbackSubmission.h"

namespace quillvane {

FeedbackClient::FeedbackClient(NetworkEndpoint endpoint, NetworkLimits limits)
    : m_session(std::make_unique<NetworkSession>(std::move(endpoint), limits))
{
}

FeedbackClient::~FeedbackClient() = default;

QCoro::Task<Result<void, FeedbackError>> FeedbackClient::submit(FeedbackSubmission submission)
{
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/app/feedback");
    request.headers = {{"Content-Type", "application/json"}};
    request.body = submission.encoded();
    request.keepsRefusals = true;
    if (request.body.size() > largestBody)
        co_return FeedbackError::tooLarge;
    auto sending = m_session->perform(request);
    const NetworkResult answer = co_await sending;
    if (!answer) {
        // Without a (trusted) connection the message never left this computer.
        const NetworkError error = answer.error().error;
        co_return error == NetworkError::unreachable || error == NetworkError::tlsFailed ? FeedbackError::notSent
                                                                                          : FeedbackError::uncertain;
    }
    co_return interpretFeedbackAnswer(answer.value().status, answer.value().body);
}

} // namespace quillvane
