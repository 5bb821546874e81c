#pragma once

#include "dictation/PushToTalkKeySource.h"

#include <QByteArray>

#include <memory>

namespace quillvane {

class CommandKeySource;
class UserDefaults;
struct DesktopSession;

struct LinuxKeySources {
    std::unique_ptr<PushToTalkKeySource> key;
    // Inside key: where the running instance hands the command line's key actions.
    CommandKeySource* commands = nullptr;
};

// The push-to-talk key on this desktop, in order of preference: XInput 2 raw events on
// X11, the desktop portal's GlobalShortcuts, then the keyboards themselves; alongside
// them, on every session, the desktop's own bindings running `quillvane --push-to-talk`.
// On Wayland nothing of X11 is tried. keyName: an X keysym name such as "Control_R".
LinuxKeySources makeLinuxKeySource(const QByteArray& keyName, UserDefaults& defaults, const DesktopSession& session);

} // namespace quillvane
