#pragma once

#include <QCoro/QCoroTask>

namespace quillvane {

// Whether this program may record from the microphone.
class RecordPermission {
public:
    enum class State { undetermined, denied, granted, unavailable };

    virtual ~RecordPermission() = default;
    virtual QCoro::Task<State> recordPermission() = 0;
    // Asks again where the platform can ask; true when granted.
    virtual QCoro::Task<bool> requestRecordPermission() = 0;
};

} // namespace quillvane
