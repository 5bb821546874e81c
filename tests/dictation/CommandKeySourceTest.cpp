#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "dictation/CommandKeySource.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

// The key's edges from the command line's actions, as a binding sends them: a second
// press while down and a release with nothing down change nothing, a toggle flips, and
// the key line says the key toggles after a toggle only.
TEST(CommandKeySourceTest, ActionsBecomeEdges)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> actions;
        std::vector<bool> edges;
        bool saysItToggles;
    };
    const std::vector<Case> cases{
        {"held", {"press", "release"}, {true, false}, false},
        {"pressed twice while held", {"press", "press", "release"}, {true, false}, false},
        {"released with nothing held", {"release"}, {}, false},
        {"toggled", {"toggle", "toggle", "toggle"}, {true, false, true}, true},
        {"pressed then toggled", {"press", "toggle"}, {true, false}, true},
        {"toggled then held", {"toggle", "toggle", "press", "release"}, {true, false, true, false}, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
        CommandKeySource source(defaults);
        source.start();
        QSignalSpy edges(&source, &PushToTalkKeySource::keyChanged);
        for (const QByteArray& action : c.actions)
            source.receive(action);
        std::vector<bool> seen;
        for (const QList<QVariant>& edge : edges)
            seen.push_back(edge.at(0).toBool());
        EXPECT_EQ(seen, c.edges) << c.name;
        EXPECT_EQ(source.reason(), c.saysItToggles ? localized("ptt.key_reason_toggle") : QString()) << c.name;
        EXPECT_EQ(source.state(), PushToTalkKeySource::State::listening) << c.name;
    }
    for (const char* other : {"hold", "", "PRESS", "press release"})
        EXPECT_FALSE(CommandKeySource::isAction(other)) << other;
}

} // namespace
