#include "diagnostics/feedback/FeedbackError.h"

#include "core/Localization.h"

namespace quillvane {

const char* feedbackErrorKey(FeedbackError error)
{
    switch (error) {
    case FeedbackError::description:
        return "feedback.error_description";
    case FeedbackError::name:
        return "feedback.error_name";
    case FeedbackError::email:
        return "feedback.error_email";
    case FeedbackError::tooLarge:
        return "feedback.error_size";
    case FeedbackError::invalidRequest:
        return "feedback.error_request";
    case FeedbackError::validation:
        return "feedback.error_validation";
    case FeedbackError::rateLimited:
        return "feedback.error_rate";
    case FeedbackError::notSent:
        return "feedback.error_not_sent";
    case FeedbackError::uncertain:
        break;
    }
    return "feedback.error_uncertain";
}

QString feedbackErrorMessage(FeedbackError error)
{
    return localized(feedbackErrorKey(error));
}

} // namespace quillvane
