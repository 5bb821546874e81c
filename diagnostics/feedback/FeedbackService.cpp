#include "diagnostics/feedback/FeedbackService.h"

namespace quillvane {

FeedbackService::FeedbackService(UserDefaults& defaults, const Bundle& bundle, NetworkEndpoint endpoint,
                                 NetworkLimits limits, QObject* parent)
    : QObject(parent)
    , m_defaults(&defaults)
    , m_bundle(&bundle)
    , m_endpoint(std::move(endpoint))
    , m_limits(limits)
{
}

FeedbackService::FeedbackService(QObject* parent)
    : QObject(parent)
{
}

Result<FeedbackSubmission, FeedbackError> FeedbackService::makeRecord(FeedbackSubmission::Kind kind,
                                                                      const QString& description,
                                                                      const QString& name, const QString& email)
{
    return FeedbackSubmission::make(kind, description, name, email, *m_defaults, *m_bundle,
                                    FeedbackSystemFacts::current());
}

QCoro::Task<Result<void, FeedbackError>> FeedbackService::submit(FeedbackSubmission submission)
{
    FeedbackClient client(m_endpoint, m_limits);
    auto sending = client.submit(std::move(submission));
    const Result<void, FeedbackError> result = co_await sending;
    co_return result;
}

} // namespace quillvane
