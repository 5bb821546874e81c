#include "engine/service/WhisperTranscriptionError.h"

#include <QFileInfo>

namespace quillvane {

QString WhisperTranscriptionError::description() const
{
    switch (m_kind) {
    case Kind::modelCouldNotLoad:
        return QStringLiteral("Whisper could not load the bundled model at ") + QFileInfo(m_modelPath).fileName()
            + QLatin1Char('.');
    case Kind::modelNotBundled:
        return QStringLiteral("The provisional Whisper model is missing from this app build.");
    case Kind::transcriptionFailed:
        return QStringLiteral("Whisper transcription failed.");
    case Kind::engineClosed:
        return QStringLiteral("The Whisper engine has been shut down.");
    }
    Q_UNREACHABLE();
}

} // namespace quillvane
