#include "dictation/AudioCapture.h"

#include "core/Localization.h"

namespace quillvane {

QString AudioCaptureError::description() const
{
    switch (m_kind) {
    case Kind::engineStartFailed:
        return localized("ptt.audio_start_error").arg(m_detail);
    case Kind::couldNotPrepareInput:
        return localized("ptt.audio_prepare_error");
    case Kind::couldNotConvertInput:
        return localized("ptt.audio_conversion_error");
    case Kind::accessDenied:
        return localized("ptt.audio_access_denied");
    case Kind::inputLost:
        return localized("ptt.audio_input_lost").arg(m_detail);
    }
    return {};
}

} // namespace quillvane
