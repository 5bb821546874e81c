#pragma once

#include "core/Result.h"
#include "diagnostics/feedback/FeedbackError.h"

#include <QByteArray>

namespace quillvane {

// What the feedback service's answer means: only 201 with {"success": true} confirms
// the message; a 422 names the refused field in "detail"[i]."loc"'s last text.
Result<void, FeedbackError> interpretFeedbackAnswer(int status, const QByteArray& body);

// The 422 body's verdict: description, name, email, or validation when it names none.
FeedbackError refusedField(const QByteArray& body);

} // namespace quillvane
