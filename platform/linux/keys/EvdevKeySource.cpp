#include "platform/linux/keys/EvdevKeySource.h"

#include "core/Localization.h"
#include "core/MonotonicClock.h"

#include <QDir>
#include <QSocketNotifier>

#include <libevdev/libevdev.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillvane {

struct EvdevKeySource::Keyboard {
    ~Keyboard()
    {
        // A keyboard is dropped from inside its own notifier's signal.
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        libevdev_free(device);
        ::close(descriptor);
    }

    int descriptor = -1;
    libevdev* device = nullptr;
    QSocketNotifier* notifier = nullptr;
    bool isKeyDown = false;
};

EvdevKeySource::EvdevKeySource(unsigned keyCode, QString deviceFolder, QObject* parent)
    : PushToTalkKeySource(parent)
    , m_keyCode(keyCode)
    , m_deviceFolder(std::move(deviceFolder))
{
}

EvdevKeySource::~EvdevKeySource() = default;

namespace {

const struct {
    const char* name;
    unsigned code;
} offeredKeys[] = {
    {"Control_R", KEY_RIGHTCTRL}, {"Control_L", KEY_LEFTCTRL}, {"Alt_R", KEY_RIGHTALT}, {"Alt_L", KEY_LEFTALT},
    {"Super_R", KEY_RIGHTMETA},   {"Super_L", KEY_LEFTMETA},   {"Shift_R", KEY_RIGHTSHIFT}, {"Menu", KEY_COMPOSE},
    {"XF86Fn", KEY_FN},           {"F1", KEY_F1},              {"F2", KEY_F2},            {"F3", KEY_F3},
    {"F4", KEY_F4},               {"F5", KEY_F5},              {"F6", KEY_F6},            {"F7", KEY_F7},
    {"F8", KEY_F8},               {"F9", KEY_F9},              {"F10", KEY_F10},          {"F11", KEY_F11},
    {"F12", KEY_F12},             {"Pause", KEY_PAUSE},        {"Scroll_Lock", KEY_SCROLLLOCK},
};

} // namespace

std::optional<unsigned> EvdevKeySource::codeOf(const QByteArray& keyName)
{
    for (const auto& key : offeredKeys)
        if (keyName == key.name)
            return key.code;
    return std::nullopt;
}

std::optional<QByteArray> EvdevKeySource::nameOf(unsigned keyCode)
{
    for (const auto& key : offeredKeys)
        if (keyCode == key.code)
            return QByteArray(key.name);
    return std::nullopt;
}

bool EvdevKeySource::startRecordingKey()
{
    m_isRecordingKey = !m_keyboards.empty();
    return m_isRecordingKey;
}

bool EvdevKeySource::hasAccess() const
{
    QString reason;
    return !m_keyboards.empty() || !openKeyboards(reason).empty();
}

QCoro::Task<bool> EvdevKeySource::requestAccess()
{
    // Only the administrator can grant this (the "input" group): nothing to ask here.
    co_return hasAccess();
}

std::vector<std::unique_ptr<EvdevKeySource::Keyboard>> EvdevKeySource::openKeyboards(QString& reason) const
{
    std::vector<std::unique_ptr<Keyboard>> keyboards;
    bool isAnyRefused = false;
    const QStringList names = QDir(m_deviceFolder).entryList({QStringLiteral("event*")}, QDir::System | QDir::Files);
    for (const QString& name : names) {
        auto keyboard = std::make_unique<Keyboard>();
        keyboard->descriptor = ::open(QFile::encodeName(QDir(m_deviceFolder).filePath(name)).constData(),
                                      O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (keyboard->descriptor < 0) {
            isAnyRefused = isAnyRefused || errno == EACCES || errno == EPERM;
            continue;
        }
        if (libevdev_new_from_fd(keyboard->descriptor, &keyboard->device) < 0
            || !libevdev_has_event_code(keyboard->device, EV_KEY, m_keyCode))
            continue;
        // Edges on the clock every other key source uses.
        libevdev_set_clock_id(keyboard->device, CLOCK_MONOTONIC);
        keyboards.push_back(std::move(keyboard));
    }
    if (keyboards.empty())
        reason = localized(isAnyRefused ? "ptt.key_reason_keyboards_unreadable" : "ptt.key_reason_no_keyboard");
    return keyboards;
}

void EvdevKeySource::start()
{
    if (!m_keyboards.empty())
        return;
    QString reason;
    m_keyboards = openKeyboards(reason);
    if (m_keyboards.empty()) {
        setState(State::unavailable, reason);
        return;
    }
    for (const std::unique_ptr<Keyboard>& keyboard : m_keyboards) {
        Keyboard* watched = keyboard.get();
        watched->notifier = new QSocketNotifier(watched->descriptor, QSocketNotifier::Read);
        connect(watched->notifier, &QSocketNotifier::activated, this, [this, watched] { readEvents(*watched); });
    }
    setState(State::listening);
}

void EvdevKeySource::stop()
{
    m_keyboards.clear();
    setState(State::stopped);
}

void EvdevKeySource::readEvents(Keyboard& keyboard)
{
    input_event event {};
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        const int status = libevdev_next_event(keyboard.device, flags, &event);
        if (status == -EAGAIN) {
            if (flags == LIBEVDEV_READ_FLAG_NORMAL)
                return;
            // The resynchronisation has caught up with the device.
            flags = LIBEVDEV_READ_FLAG_NORMAL;
            continue;
        }
        if (status < 0) {
            removeKeyboard(keyboard);
            return;
        }
        // Events were dropped: libevdev replays the difference to the device's state.
        if (status == LIBEVDEV_READ_STATUS_SYNC)
            flags = LIBEVDEV_READ_FLAG_SYNC;
        if (event.type == EV_KEY && event.value != 2)
            handle(event, keyboard);
    }
}

void EvdevKeySource::handle(const input_event& event, Keyboard& keyboard)
{
    const std::optional<QByteArray> recorded = m_isRecordingKey && event.value == 1 ? nameOf(event.code) : std::nullopt;
    if (recorded) {
        m_isRecordingKey = false;
        emit keyRecorded(*recorded);
    } else if (event.code == m_keyCode) {
        apply(keyboard, event.value, qint64(event.input_event_sec) * 1'000'000'000 + qint64(event.input_event_usec) * 1000);
    } else if (event.value == 1 && isAnyKeyDown()) {
        emit otherKeyPressed();
    }
}

void EvdevKeySource::apply(Keyboard& keyboard, int value, qint64 timestamp)
{
    const bool wasDown = isAnyKeyDown();
    keyboard.isKeyDown = value != 0;
    if (isAnyKeyDown() != wasDown)
        emit keyChanged(!wasDown, timestamp);
}

void EvdevKeySource::removeKeyboard(Keyboard& keyboard)
{
    const bool wasDown = isAnyKeyDown();
    std::erase_if(m_keyboards, [&](const std::unique_ptr<Keyboard>& each) { return each.get() == &keyboard; });
    if (m_keyboards.empty()) {
        setState(State::lost, localized("ptt.key_reason_keyboard_removed"));
        return;
    }
    // The removed keyboard held the key: it cannot come up there any more.
    if (wasDown && !isAnyKeyDown())
        emit keyChanged(false, monotonicNanoseconds());
}

bool EvdevKeySource::isAnyKeyDown() const
{
    return std::any_of(m_keyboards.begin(), m_keyboards.end(), [](const auto& keyboard) { return keyboard->isKeyDown; });
}

} // namespace quillvane
