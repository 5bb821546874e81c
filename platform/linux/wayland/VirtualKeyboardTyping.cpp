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

QCoro::Task<Result<void, FocusTypingRefusal>> VirtualKeyboardTyping::type(QString text)
{
    auto openTask = WaylandConnection::open(m_display, m_answerTimeout);
    const std::unique_ptr<WaylandConnection> connection = co_await openTask;
    if (!connection)
        co_return FocusTypingRefusal::noCompositor;
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        connection->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!manager || !connection->seat()) {
        if (manager)
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
        co_return FocusTypingRefusal::notOffered;
    }
    zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager,
                                                                                              connection->seat());
    QElapsedTimer clock;
    clock.start();
    bool sent = true;
    for (const TypingKeymap& keymap : TypingKeymap::forText(text)) {
        const int fd = keymapFile(keymap.text);
        if (fd < 0) {
            sent = false;
            break;
        }
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(keymap.text.size()));
        ::close(fd);
        auto keymapTask = connection->roundtrip(m_answerTimeout);
        if (!co_await keymapTask) {
            sent = false;
            break;
        }
        co_await QCoro::sleepFor(keymapSettling);
        for (const uint32_t key : keymap.keys) {
            const auto time = uint32_t(clock.elapsed());
            zwp_virtual_keyboard_v1_key(keyboard, time, key, WL_KEYBOARD_KEY_STATE_PRESSED);
            zwp_virtual_keyboard_v1_key(keyboard, time, key, WL_KEYBOARD_KEY_STATE_RELEASED);
        }
        // Keeps a long text from filling the socket faster than the compositor reads it.
        auto handledTask = connection->roundtrip(m_answerTimeout);
        if (!co_await handledTask) {
            sent = false;
            break;
        }
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    auto closedTask = connection->roundtrip(m_answerTimeout);
    const bool closed = co_await closedTask;
    if (!sent || !closed)
        co_return FocusTypingRefusal::noCompositor;
    co_return {};
}

} // namespace quillvane
