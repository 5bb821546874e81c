#pragma once

#include "dictation/TextInserter.h"
#include "platform/linux/wayland/InputMethodTyping.h"
#include "platform/linux/wayland/VirtualKeyboardTyping.h"
#include "tests/support/WaylandTestSession.h"

#include <QCoreApplication>

#include <string>

namespace quillvane::testing {

// The ways the Wayland insertion tests put text in: the application's whole path, or one
// of the compositor's ways of typing alone.
enum class Way { application, inputMethod, virtualKeyboard };

inline std::string wayName(Way way)
{
    return way == Way::application ? "Application" : way == Way::inputMethod ? "InputMethod" : "VirtualKeyboard";
}

inline std::string describe(const InsertionOutcome& outcome)
{
    if (outcome.kind == InsertionOutcome::Kind::verified)
        return "verified";
    if (outcome.kind == InsertionOutcome::Kind::typedUnverified)
        return "typed, unverified";
    return "failed: " + insertionFailureStatus(outcome).toStdString();
}

// A compositor's ways of typing (by default the test session's sway), and the insertion
// that tries them after the accessibility bus, as the application does on that desktop.
struct SessionWays {
    explicit SessionWays(Accessibility& bus, const QString& display = wayland::display(),
                         const QString& desktop = QStringLiteral("sway"))
        : bus(bus), inputMethod(display), keyboard(display),
          inserter(&bus, qint32(QCoreApplication::applicationPid()), {}, SessionTyping{{&inputMethod, &keyboard}, desktop})
    {
    }

    FocusTyping& alone(Way way)
    {
        return way == Way::inputMethod ? static_cast<FocusTyping&>(inputMethod) : keyboard;
    }

    Accessibility& bus;
    InputMethodTyping inputMethod;
    VirtualKeyboardTyping keyboard;
    TextInserter inserter;
};

} // namespace quillvane::testing
