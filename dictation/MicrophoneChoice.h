#pragma once

#include "dictation/MicrophoneInputs.h"

#include <QObject>
#include <QString>

namespace quillvane {

class UserDefaults;

// Which microphone dictation and long recordings record: the input the user chose while
// it is there, else the audio server's default input.
class MicrophoneChoice : public QObject {
    Q_OBJECT

public:
    // The chosen input's id; absent or empty for the server's default.
    static constexpr const char* key = "audio.microphone";

    MicrophoneChoice(MicrophoneInputs& inputs, UserDefaults& defaults, QObject* parent = nullptr);

    MicrophoneInputs& inputs() const { return m_inputs; }
    QString chosenId() const;
    // An empty id, or the default input's, follows the server's default from then on.
    void choose(const QString& id);
    // The chosen input is not among the server's inputs: recordings use the default.
    bool isChosenMissing() const;
    // The server has answered and has no input at all.
    bool hasNoInput() const;

signals:
    // The choice or the inputs changed.
    void changed();

private:
    MicrophoneInputs& m_inputs;
    UserDefaults& m_defaults;
};

} // namespace quillvane
