#pragma once

#include <QCoro/QCoroTask>

namespace quillvane {

// Whether this application may record the microphone. Linux desktops do not prompt:
// access is granted while the audio server accepts a recording and denied when it
// refuses one; asking tries the server again.
class MicrophonePermission {
public:
    enum class State { undetermined, granted, denied, unavailable };

    virtual ~MicrophonePermission() = default;
    virtual State recordPermission() const = 0;
    // True when access is granted afterwards.
    virtual QCoro::Task<bool> requestRecordPermission() = 0;
};

} // namespace quillvane
