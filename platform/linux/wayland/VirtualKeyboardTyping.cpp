#include "platform/linux/wayland/VirtualKeyboardTyping.h"

#include "platform/linux/wayland/TypingKeymap.h"
#include "platform/linux/wayland/WaylandConnection.h"

#include "protocols/virtual-keyboard-unstable-v1-client.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

namespace quillvane {

namespace {

// The keymap in a memory file the compositor maps; -1 when none could be made.
int keymapFile(const QByteArray& text)
{
    const int fd = memfd_create("quillvane-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        written += n;
    }
    return fd;
}

} // namespace

VirtualKeyboardTyping::VirtualKeyboardTyping(QString display, std::chrono::milliseconds answerTimeout)
    : m_display(std::move(display)), m_answerTimeout(answerTimeout)
{
}

VirtualKeyboardTyping::~VirtualKeyboardTyping()
{
    release();
}

void VirtualKeyboardTyping::release()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_manager));
    m_keyboard = nullptr;
    m_manager = nullptr;
    m_connection.reset();
}

QCoro::Task<std::optional<FocusTypingRefusal>> VirtualKeyboardTyping::keyboard()
{
    if (m_connection && !m_connection->isBroken())
        co_return std::nullopt;
    release();
    auto openTask = WaylandConnection::open(m_display, m_answerTimeout);
    m_connection = co_await openTask;
    if (!m_connection)
        co_return FocusTypingRefusal::noCompositor;
    m_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        m_connection->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!m_manager || !m_connection->seat()) {
        release();
        co_return FocusTypingRefusal::notOffered;
    }
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_connection->seat());
    // A keymap and the modifiers make it the seat's keyboard at once, before any key.
    if (!sendKeymap(TypingKeymap::forText(QStringLiteral(" ")).constFirst().text))
        co_return FocusTypingRefusal::noCompositor;
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    auto joinedTask = m_connection->roundtrip(m_answerTimeout);
    if (!co_await joinedTask)
        co_return FocusTypingRefusal::noCompositor;
    co_return std::nullopt;
}

bool VirtualKeyboardTyping::sendKeymap(const QByteArray& text)
{
    const int fd = keymapFile(text);
    if (fd < 0)
        return false;
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(text.size()));
    ::close(fd);
    return true;
}

QCoro::Task<Result<void, FocusTypingRefusal>> VirtualKeyboardTyping::type(QString text)
{
    auto keyboardTask = keyboard();
    if (const std::optional<FocusTypingRefusal> refusal = co_await keyboardTask)
        co_return *refusal;
    QElapsedTimer clock;
    clock.start();
    for (const TypingKeymap& keymap : TypingKeymap::forText(text)) {
        if (!sendKeymap(keymap.text))
            co_return FocusTypingRefusal::noCompositor;
        auto keymapTask = m_connection->roundtrip(m_answerTimeout);
        if (!co_await keymapTask)
            co_return FocusTypingRefusal::noCompositor;
        co_await QCoro::sleepFor(keymapSettling);
        for (const uint32_t key : keymap.keys) {
            const auto time = uint32_t(clock.elapsed());
            zwp_virtual_keyboard_v1_key(m_keyboard, time, key, WL_KEYBOARD_KEY_STATE_PRESSED);
            zwp_virtual_keyboard_v1_key(m_keyboard, time, key, WL_KEYBOARD_KEY_STATE_RELEASED);
        }
        // Keeps a long text from filling the socket faster than the compositor reads it.
        auto handledTask = m_connection->roundtrip(m_answerTimeout);
        if (!co_await handledTask)
            co_return FocusTypingRefusal::noCompositor;
    }
    co_return {};
}

} // namespace quillvane
