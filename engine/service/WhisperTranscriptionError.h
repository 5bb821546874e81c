#pragma once

#include <QString>

namespace quillvane {

// Why recognition could not give text. The descriptions are fixed English texts.
class WhisperTranscriptionError {
public:
    enum class Kind { modelCouldNotLoad, modelNotBundled, transcriptionFailed, engineClosed };

    static WhisperTranscriptionError modelCouldNotLoad(const QString& modelPath)
    {
        return WhisperTranscriptionError(Kind::modelCouldNotLoad, modelPath);
    }
    static WhisperTranscriptionError modelNotBundled() { return WhisperTranscriptionError(Kind::modelNotBundled); }
    static WhisperTranscriptionError transcriptionFailed() { return WhisperTranscriptionError(Kind::transcriptionFailed); }
    static WhisperTranscriptionError engineClosed() { return WhisperTranscriptionError(Kind::engineClosed); }

    Kind kind() const { return m_kind; }
    // The model file the load was about; empty for the other kinds.
    QString modelPath() const { return m_modelPath; }
    QString description() const;

    bool operator==(const WhisperTranscriptionError&) const = default;

private:
    explicit WhisperTranscriptionError(Kind kind, QString modelPath = {})
        : m_kind(kind)
        , m_modelPath(std::move(modelPath))
    {
    }

    Kind m_kind;
    QString m_modelPath;
};

} // namespace quillvane
