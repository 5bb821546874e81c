#pragma once

#include "dictation/PushToTalkKeySource.h"

#include <QByteArray>

#include <memory>

namespace quillvane {

class UserDefaults;

// The push-to-talk key on this desktop, in order of preference: XInput 2 raw events on
// X11, the desktop portal's GlobalShortcuts, then the keyboards themselves.
// keyName: an X keysym name such as "Control_R".
std::unique_ptr<PushToTalkKeySource> makeLinuxKeySource(const QByteArray& keyName, UserDefaults& defaults);

} // namespace quillvane
