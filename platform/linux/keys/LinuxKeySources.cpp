#include "platform/linux/keys/LinuxKeySources.h"

#include "core/DesktopSession.h"
#include "dictation/CommandKeySource.h"
#include "dictation/KeySourceChain.h"
#include "platform/linux/keys/EvdevKeySource.h"
#include "platform/linux/keys/GlobalShortcutsKeySource.h"
#include "platform/linux/keys/XInput2KeySource.h"

namespace quillvane {

LinuxKeySources makeLinuxKeySource(const QByteArray& keyName, UserDefaults& defaults, const DesktopSession& session)
{
    std::vector<std::unique_ptr<PushToTalkKeySource>> sources;
    if (!session.isWayland)
        sources.push_back(std::make_unique<XInput2KeySource>(keyName));
    sources.push_back(std::make_unique<GlobalShortcutsKeySource>(keyName, defaults));
    sources.push_back(std::make_unique<EvdevKeySource>(EvdevKeySource::codeOf(keyName).value_or(EvdevKeySource::noKey)));
    auto commands = std::make_unique<CommandKeySource>(defaults);
    CommandKeySource* const commandsInside = commands.get();
    return {std::make_unique<KeySourceChain>(std::move(sources), std::move(commands)), commandsInside};
}

} // namespace quillvane
