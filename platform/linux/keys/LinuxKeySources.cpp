#include "platform/linux/keys/LinuxKeySources.h"

#include "dictation/KeySourceChain.h"
#include "platform/linux/keys/EvdevKeySource.h"
#include "platform/linux/keys/GlobalShortcutsKeySource.h"
#include "platform/linux/keys/XInput2KeySource.h"

namespace quillvane {

std::unique_ptr<PushToTalkKeySource> makeLinuxKeySource(const QByteArray& keyName, UserDefaults& defaults)
{
    std::vector<std::unique_ptr<PushToTalkKeySource>> sources;
    sources.push_back(std::make_unique<XInput2KeySource>(keyName));
    sources.push_back(std::make_unique<GlobalShortcutsKeySource>(keyName, defaults));
    sources.push_back(std::make_unique<EvdevKeySource>(EvdevKeySource::codeOf(keyName).value_or(EvdevKeySource::noKey)));
    return std::make_unique<KeySourceChain>(std::move(sources));
}

} // namespace quillvane
