#pragma once

#include "diagnostics/feedback/FeedbackClient.h"
#include "diagnostics/feedback/FeedbackSubmission.h"

#include <QObject>

namespace quillvane {

class Bundle;
class UserDefaults;

// What the feedback form needs: a validated record from the user's input, and one
// attempt to send it through a fresh client. The composition root makes one.
class FeedbackService : public QObject {
    Q_OBJECT

public:
    FeedbackService(UserDefaults& defaults, const Bundle& bundle, NetworkEndpoint endpoint,
                    NetworkLimits limits = FeedbackClient::defaultLimits, QObject* parent = nullptr);

    virtual Result<FeedbackSubmission, FeedbackError> makeRecord(FeedbackSubmission::Kind kind,
                                                                 const QString& description, const QString& name,
                                                                 const QString& email);
    virtual QCoro::Task<Result<void, FeedbackError>> submit(FeedbackSubmission submission);

protected:
    // For fakes of the form's tests.
    explicit FeedbackService(QObject* parent);

private:
    UserDefaults* m_defaults = nullptr;
    const Bundle* m_bundle = nullptr;
    NetworkEndpoint m_endpoint;
    NetworkLimits m_limits = FeedbackClient::defaultLimits;
};

} // namespace quillvane
