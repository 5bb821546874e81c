#include "platform/linux/wayland/InputMethodTyping.h"

#include "platform/linux/wayland/WaylandConnection.h"

#include "protocols/input-method-unstable-v2-client.h"

#include <wayland-client.h>

namespace quillvane {

namespace {

// The input method's state as the compositor last completed it with done.
struct InputMethodState {
    bool pendingActive = false;
    bool active = false;
    bool unavailable = false;
    uint32_t serial = 0; // the number of done events, which commit must quote
};

void onActivate(void* data, zwp_input_method_v2*)
{
    static_cast<InputMethodState*>(data)->pendingActive = true;
}

void onDeactivate(void* data, zwp_input_method_v2*)
{
    static_cast<InputMethodState*>(data)->pendingActive = false;
}

void onSurroundingText(void*, zwp_input_method_v2*, const char*, uint32_t, uint32_t) {}
void onTextChangeCause(void*, zwp_input_method_v2*, uint32_t) {}
void onContentType(void*, zwp_input_method_v2*, uint32_t, uint32_t) {}

void onDone(void* data, zwp_input_method_v2*)
{
    auto* state = static_cast<InputMethodState*>(data);
    state->active = state->pendingActive;
    ++state->serial;
}

void onUnavailable(void* data, zwp_input_method_v2*)
{
    static_cast<InputMethodState*>(data)->unavailable = true;
}

const zwp_input_method_v2_listener inputMethodListener{onActivate,        onDeactivate, onSurroundingText,
                                                       onTextChangeCause, onContentType, onDone,
                                                       onUnavailable};

} // namespace

InputMethodTyping::InputMethodTyping(QString display, std::chrono::milliseconds activationTimeout)
    : m_display(std::move(display)), m_activationTimeout(activationTimeout)
{
}

QList<QByteArray> InputMethodTyping::commitPieces(const QString& text)
{
    QList<QByteArray> pieces;
    QByteArray piece;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray character = text.mid(i, units).toUtf8();
        if (piece.size() + character.size() > maximumCommitBytes) {
            pieces.append(piece);
            piece.clear();
        }
        piece += character;
        i += units;
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces;
}

QCoro::Task<Result<void, FocusTypingRefusal>> InputMethodTyping::type(QString text)
{
    auto openTask = WaylandConnection::open(m_display, m_activationTimeout);
    const std::unique_ptr<WaylandConnection> connection = co_await openTask;
    if (!connection)
        co_return FocusTypingRefusal::noCompositor;
    auto* manager = static_cast<zwp_input_method_manager_v2*>(
        connection->bind(&zwp_input_method_manager_v2_interface, 1));
    if (!manager)
        co_return FocusTypingRefusal::notOffered;
    if (!connection->seat()) {
        zwp_input_method_manager_v2_destroy(manager);
        co_return FocusTypingRefusal::notOffered;
    }
    InputMethodState state;
    zwp_input_method_v2* inputMethod = zwp_input_method_manager_v2_get_input_method(manager, connection->seat());
    zwp_input_method_v2_add_listener(inputMethod, &inputMethodListener, &state);
    // The compositor offers the new input method to the focused field, which takes it
    // up (activate, then done) only after a round trip of its own.
    auto activationTask = connection->waitUntil([&state] { return state.unavailable || state.active; },
                                                m_activationTimeout);
    const bool settled = co_await activationTask;
    std::optional<FocusTypingRefusal> refusal;
    if (state.unavailable)
        refusal = FocusTypingRefusal::seatTaken;
    else if (!settled)
        refusal = connection->isBroken() ? FocusTypingRefusal::noCompositor : FocusTypingRefusal::noTextInput;
    if (!refusal) {
        for (const QByteArray& piece : commitPieces(text)) {
            zwp_input_method_v2_commit_string(inputMethod, piece.constData());
            zwp_input_method_v2_commit(inputMethod, state.serial);
        }
        auto committedTask = connection->roundtrip(m_activationTimeout);
        if (!co_await committedTask)
            refusal = FocusTypingRefusal::noCompositor;
    }
    zwp_input_method_v2_destroy(inputMethod);
    zwp_input_method_manager_v2_destroy(manager);
    if (refusal)
        co_return *refusal;
    co_return {};
}

} // namespace quillvane
