#include "diagnostics/feedback/FeedbackAnswer.h"

#include <cstdint>
#include <cstdlib>

using namespace quillvane;

// The feedback service's answer is outside input. The first byte picks the status, the
// rest is the body; whatever arrives, only a 201 may confirm, and a 422 names one of the
// fields we know or none.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static constexpr int statuses[] = {201, 422, 200, 400, 413, 429, 500};
    const int status = statuses[data[0] % std::size(statuses)];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const auto result = interpretFeedbackAnswer(status, body);
    if (result && status != 201)
        std::abort();
    if (status == 422) {
        const FeedbackError error = result.error();
        if (error != FeedbackError::description && error != FeedbackError::name && error != FeedbackError::email
            && error != FeedbackError::validation)
            std::abort();
        if (refusedField(body) != error)
            std::abort();
    }
    return 0;
}
