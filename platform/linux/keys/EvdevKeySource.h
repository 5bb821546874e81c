#pragma once

#include "dictation/PushToTalkKeySource.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct input_event;
struct libevdev;
class QSocketNotifier;

namespace quillvane {

// The push-to-talk key read from the keyboards themselves (/dev/input/event*), where the
// desktop offers nothing else. Needs read access to the devices: membership of the
// "input" group. Several keyboards count as one: the key is down while it is down on
// any of them.
class EvdevKeySource : public PushToTalkKeySource {
    Q_OBJECT

public:
    // keyCode: an evdev key code such as KEY_RIGHTCTRL.
    // No keyboard has this code.
    static constexpr unsigned noKey = 0;

    explicit EvdevKeySource(unsigned keyCode, QString deviceFolder = QStringLiteral("/dev/input"),
                            QObject* parent = nullptr);
    ~EvdevKeySource() override;

    // The keyboard's own code of a key offered for push-to-talk, by its X keysym name,
    // and back; none for other keys.
    static std::optional<unsigned> codeOf(const QByteArray& keyName);
    static std::optional<QByteArray> nameOf(unsigned keyCode);

    // A keyboard with the key can be read now.
    bool hasAccess() const override;
    QCoro::Task<bool> requestAccess() override;
    void start() override;
    void stop() override;
    // A key without a code here is on no keyboard.
    void setKey(const QByteArray& keyName) override { m_keyCode = codeOf(keyName).value_or(noKey); }
    // Only while listening, and only the keys offered for push-to-talk.
    bool startRecordingKey() override;
    void stopRecordingKey() override { m_isRecordingKey = false; }

private:
    struct Keyboard;

    // The keyboards with the key that can be read, and why there are none.
    std::vector<std::unique_ptr<Keyboard>> openKeyboards(QString& reason) const;
    void readEvents(Keyboard& keyboard);
    void handle(const input_event& event, Keyboard& keyboard);
    void apply(Keyboard& keyboard, int value, qint64 timestamp);
    void removeKeyboard(Keyboard& keyboard);
    bool isAnyKeyDown() const;

    unsigned m_keyCode;
    QString m_deviceFolder;
    bool m_isRecordingKey = false;
    std::vector<std::unique_ptr<Keyboard>> m_keyboards;
};

} // namespace quillvane
