#pragma once

#include <QString>

namespace quillvane {

// Why a message was not confirmed by the feedback service. Only uncertain leaves open
// whether it arrived; notSent means no connection was made, so it did not.
enum class FeedbackError {
    description,     // empty or too long, or refused by the service
    name,            // too long, or refused by the service
    email,           // too long or not an address, or refused by the service
    tooLarge,        // our encoded message, or the service's 413
    invalidRequest,  // 400
    validation,      // 422 naming no field we know
    rateLimited,     // 429
    notSent,         // no connection could be made, or not a trusted one
    uncertain,       // anything else that is not a confirmed success
};

const char* feedbackErrorKey(FeedbackError error);
// The form's text for the error.
QString feedbackErrorMessage(FeedbackError error);

} // namespace quillvane
