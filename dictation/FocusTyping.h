#pragma once

#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace quillvane {

// Why a way of typing put nothing where the keyboard focus is, most telling last: the
// insertion reports the most telling reason of all the ways it tried.
enum class FocusTypingRefusal {
    noCompositor,  // no display server answered, or it broke off the connection
    notOffered,    // the desktop does not offer this way to applications
    seatTaken,     // another input method (IBus, fcitx) holds the seat
    noTextInput,   // the focused field takes no text from input methods
};

// A way of putting text where the keyboard focus is that the accessibility bus does not
// offer: on Wayland, the compositor's input method and virtual keyboard protocols.
class FocusTyping {
public:
    virtual ~FocusTyping() = default;

    // Sends the whole text to the focused field. Success says it was sent, never that it
    // arrived: only reading the field back shows that.
    virtual QCoro::Task<Result<void, FocusTypingRefusal>> type(QString text) = 0;
};

} // namespace quillvane
