#pragma once

#include "dictation/FocusTyping.h"

#include <chrono>

namespace quillvane {

// Commits text as the seat's input method (zwp_input_method_v2, wlroots compositors):
// the focused field takes it whole in one change, whatever its script. Quillvane is
// the input method only while it inserts, so that a user's own input method is
// disturbed as little as possible; where one already holds the seat, the compositor says
// so and this way steps aside.
class InputMethodTyping final : public FocusTyping {
public:
    // Longest piece of UTF-8 committed at once: a Wayland message holds at most 4 KiB.
    static constexpr qsizetype maximumCommitBytes = 2048;

    // display: as WaylandConnection::open takes it; empty for the session's.
    // activationTimeout: how long the focused field has to take up the input method.
    explicit InputMethodTyping(QString display = {},
                               std::chrono::milliseconds activationTimeout = std::chrono::milliseconds(2000));

    QCoro::Task<Result<void, FocusTypingRefusal>> type(QString text) override;

    // The text in pieces of at most maximumCommitBytes of UTF-8, never within a character.
    static QList<QByteArray> commitPieces(const QString& text);

private:
    QString m_display;
    std::chrono::milliseconds m_activationTimeout;
};

} // namespace quillvane
