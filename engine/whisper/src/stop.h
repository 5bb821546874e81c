#pragma once

#include "whisper.h"

namespace qvw {

// The caller's abort callback, asked between steps of long work. Once it has
// said stop, it stays stopped, so that every stage on the way out agrees.
class StopCheck {
public:
    StopCheck() = default;
    StopCheck(ggml_abort_callback callback, void *data) : callback_(callback), data_(data) {}

    bool operator()() const
    {
        if (!stopped_ && callback_ && callback_(data_))
            stopped_ = true;
        return stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    ggml_abort_callback callback_ = nullptr;
    void *data_ = nullptr;
    mutable bool stopped_ = false;
};

} // namespace qvw
