#include "platform/linux/keys/LinuxKeySources.h"

#include "dictation/KeySourceChain.h"
#include "platform/linux/keys/EvdevKeySource.h"
#include "platform/linux/keys/GlobalShortcutsKeySource.h"
#include "platform/linux/keys/XInput2KeySource.h"

#include <linux/input-event-codes.h>

namespace quillvane {

std::optional<unsigned> evdevKeyCode(const QByteArray& keyName)
{
    static const struct {
        const char* name;
        unsigned code;
    } keys[] = {
        {"Control_R", KEY_RIGHTCTRL}, {"Control_L", KEY_LEFTCTRL}, {"Alt_R", KEY_RIGHTALT},
        {"Alt_L", KEY_LEFTALT},       {"Super_R", KEY_RIGHTMETA},  {"Super_L", KEY_LEFTMETA},
        {"Shift_R", KEY_RIGHTSHIFT},  {"Menu", KEY_COMPOSE},       {"XF86Fn", KEY_FN},
    };
    for (const auto& key : keys)
        if (keyName == key.name)
            return key.code;
    return std::nullopt;
}

std::unique_ptr<PushToTalkKeySource> makeLinuxKeySource(const QByteArray& keyName, UserDefaults& defaults)
{
    std::vector<std::unique_ptr<PushToTalkKeySource>> sources;
    sources.push_back(std::make_unique<XInput2KeySource>(keyName));
    sources.push_back(std::make_unique<GlobalShortcutsKeySource>(keyName, defaults));
    if (const std::optional<unsigned> code = evdevKeyCode(keyName))
        sources.push_back(std::make_unique<EvdevKeySource>(*code));
    return std::make_unique<KeySourceChain>(std::move(sources));
}

} // namespace quillvane
