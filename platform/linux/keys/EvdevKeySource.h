#pragma once

#include "dictation/PushToTalkKeySource.h"

#include <QString>

#include <memory>
#include <vector>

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
    explicit EvdevKeySource(unsigned keyCode, QString deviceFolder = QStringLiteral("/dev/input"),
                            QObject* parent = nullptr);
    ~EvdevKeySource() override;

    // A keyboard with the key can be read now.
    bool hasAccess() const override;
    QCoro::Task<bool> requestAccess() override;
    void start() override;
    void stop() override;

private:
    struct Keyboard;

    // The keyboards with the key that can be read, and why there are none.
    std::vector<std::unique_ptr<Keyboard>> openKeyboards(QString& reason) const;
    void readEvents(Keyboard& keyboard);
    void apply(Keyboard& keyboard, int value, qint64 timestamp);
    void removeKeyboard(Keyboard& keyboard);
    bool isAnyKeyDown() const;

    unsigned m_keyCode;
    QString m_deviceFolder;
    std::vector<std::unique_ptr<Keyboard>> m_keyboards;
};

} // namespace quillvane
