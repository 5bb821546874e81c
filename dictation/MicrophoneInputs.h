#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quillvane {

// An input a person speaks into, as the audio server names it.
struct MicrophoneInput {
    // The server's own name, which a choice is stored by.
    QString id;
    // What the desktop's sound settings call it.
    QString name;

    bool operator==(const MicrophoneInput&) const = default;
};

// The microphones on this computer, kept current with the audio server.
class MicrophoneInputs : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The server's default input first; never the monitor of an output, which is what
    // the computer plays. None until the server has answered, and while it is gone.
    virtual std::optional<QList<MicrophoneInput>> inputs() const = 0;
    // Asks the server again, connecting to it where needed; the answer comes as
    // inputsChanged.
    virtual void refresh() = 0;

signals:
    void inputsChanged();
};

} // namespace quillvane
