#include "ui/StatusMenu.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillvane;
using Facts = StatusMenuFacts;
using Microphone = StatusMenuFacts::Microphone;
using Action = StatusMenuAction;
using State = PTTCapsuleState;

namespace {

// A controller listening for its key, with everything granted and the engine loaded.
Facts ready()
{
    Facts facts;
    facts.isListeningForKey = true;
    facts.hasInputMonitoringPermission = true;
    facts.hasEngine = true;
    facts.microphone = Microphone::granted;
    facts.hasAccessibilityPermission = true;
    return facts;
}

// The actions between the title and the window's items, as "key" or "key+esc".
std::vector<std::string> stateItems(const Facts& facts)
{
    const std::vector<StatusMenuEntry> menu = buildStatusMenu(facts);
    std::vector<std::string> items;
    for (std::size_t index = 3; index < menu.size() && menu[index].action != Action::openWindow; ++index) {
        if (menu[index].kind == StatusMenuEntry::Kind::action)
            items.push_back(std::string(menu[index].titleKey) + (menu[index].escapeShortcut ? "+esc" : ""));
    }
    return items;
}

// Every action of the menu, top to bottom.
std::vector<Action> actions(const Facts& facts)
{
    std::vector<Action> all;
    for (const StatusMenuEntry& entry : buildStatusMenu(facts)) {
        if (entry.kind == StatusMenuEntry::Kind::action)
            all.push_back(entry.action);
    }
    return all;
}

} // namespace

TEST(StatusMenuTest, TitleWithoutACapsuleStateFollowsTheFirstConditionThatHolds)
{
    struct Case {
        const char* name;
        std::function<void(Facts&)> change;
        const char* key;
    };
    const std::vector<Case> cases {
        {"key off, input monitoring needed", [](Facts& f) { f.isListeningForKey = false; f.needsInputMonitoring = true; },
         "ptt.menu_input_monitoring_required"},
        {"key off", [](Facts& f) { f.isListeningForKey = false; }, "ptt.menu_fn_off"},
        {"key off wins over a missing engine", [](Facts& f) { f.isListeningForKey = false; f.hasEngine = false; },
         "ptt.menu_fn_off"},
        {"listening without input monitoring", [](Facts& f) { f.hasInputMonitoringPermission = false; f.hasEngine = false; },
         "ptt.menu_input_monitoring_required"},
        {"model loading", [](Facts& f) { f.hasEngine = false; f.isModelLoading = true; }, "ptt.menu_model_loading"},
        {"model unavailable", [](Facts& f) { f.hasEngine = false; }, "ptt.menu_model_unavailable"},
        {"ready", [](Facts&) {}, "ptt.menu_fn_ready"},
        {"accessibility missing", [](Facts& f) { f.hasAccessibilityPermission = false; },
         "ptt.menu_accessibility_required"},
        {"microphone denied", [](Facts& f) { f.microphone = Microphone::denied; f.hasAccessibilityPermission = false; },
         "ptt.menu_microphone_required"},
        {"microphone not asked yet", [](Facts& f) { f.microphone = Microphone::notRequested; },
         "ptt.menu_microphone_not_requested"},
    };
    for (const Case& c : cases) {
        Facts facts = ready();
        c.change(facts);
        EXPECT_STREQ(menuStatusTitleKey(facts), c.key) << c.name;
        EXPECT_STREQ(statusTitleKey(facts), c.key) << c.name;
    }
}

TEST(StatusMenuTest, ACapsuleStateTitlesTheItemAndSavedReadsAsSaved)
{
    Facts facts = ready();
    facts.capsuleState = State::recording;
    EXPECT_STREQ(statusTitleKey(facts), "ptt.capsule_recording");
    facts.capsuleState = State::insertionFailure;
    EXPECT_STREQ(statusTitleKey(facts), capsuleTitleKey(State::insertionFailure));
    facts.capsuleState = State::savedToHistory;
    EXPECT_STREQ(statusTitleKey(facts), "ptt.menu_saved");
}

TEST(StatusMenuTest, MenuFrameIsRunningLabelTitleTheWindowAndQuit)
{
    Facts facts = ready();
    facts.capsuleState = State::finalizing;
    const std::vector<StatusMenuEntry> menu = buildStatusMenu(facts);
    const std::vector<StatusMenuEntry> expected {
        {StatusMenuEntry::Kind::label, "ptt.menu_running", Action::none, false},
        {StatusMenuEntry::Kind::label, "ptt.capsule_finalizing", Action::none, false},
        {},
        {StatusMenuEntry::Kind::action, "ptt.menu_show_quillvane", Action::openWindow, false},
        {},
        {StatusMenuEntry::Kind::action, "ptt.menu_quit", Action::quit, false},
    };
    EXPECT_EQ(menu, expected);
}

// The window is always a pick away, and a long recording starts from the menu unless a
// dictation is under way.
TEST(StatusMenuTest, ShowsTheWindowAlwaysAndStartsARecordingWhenNoDictationRuns)
{
    using Actions = std::vector<Action>;
    struct Case {
        const char* name;
        std::function<void(Facts&)> change;
        Actions actions;
    };
    const std::vector<Case> cases {
        {"without long form, only the window", [](Facts&) {},
         {Action::openSettings, Action::openWindow, Action::quit}},
        {"idle", [](Facts& f) { f.canStartRecording = true; },
         {Action::openSettings, Action::openWindow, Action::newRecording, Action::quit}},
        {"recording", [](Facts& f) { f.canStartRecording = true; f.capsuleState = State::recording; },
         {Action::cancel, Action::openWindow, Action::quit}},
        {"finalizing", [](Facts& f) { f.canStartRecording = true; f.capsuleState = State::finalizing; },
         {Action::openWindow, Action::quit}},
        {"after a failure", [](Facts& f) { f.canStartRecording = true; f.capsuleState = State::noSpeech; },
         {Action::openWindow, Action::newRecording, Action::quit}},
        {"after an insertion", [](Facts& f) { f.canStartRecording = true; f.wasInserted = true; },
         {Action::saveToHistory, Action::done, Action::openWindow, Action::newRecording, Action::quit}},
    };
    for (const Case& c : cases) {
        Facts facts = ready();
        c.change(facts);
        EXPECT_EQ(actions(facts), c.actions) << c.name;
    }
}

TEST(StatusMenuTest, StateItemsFitTheDictation)
{
    using Items = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void(Facts&)> change;
        Items items;
    };
    const Items settings {"ptt.menu_settings"};
    const Items done {"ptt.menu_done_last_dictation"};
    const std::vector<Case> cases {
        {"recording offers cancel on Escape", [](Facts& f) { f.capsuleState = State::recording; }, {"ptt.cancel+esc"}},
        {"finalizing offers nothing", [](Facts& f) { f.capsuleState = State::finalizing; }, {}},
        {"no audio offers nothing", [](Facts& f) { f.capsuleState = State::noAudio; }, {}},
        {"saved offers done with the last dictation", [](Facts& f) { f.capsuleState = State::savedToHistory; },
         done},
        {"a failure offers nothing of its own", [](Facts& f) { f.capsuleState = State::recognitionFailure; }, {}},
        {"no speech offers nothing of its own", [](Facts& f) { f.capsuleState = State::noSpeech; }, {}},
        {"no microphone offers settings", [](Facts& f) { f.capsuleState = State::microphoneUnavailable; }, settings},
        {"a failure without accessibility offers settings",
         [](Facts& f) { f.capsuleState = State::insertionFailure; f.hasAccessibilityPermission = false; }, settings},
        {"a failure needing input monitoring offers settings",
         [](Facts& f) { f.capsuleState = State::captureFailure; f.needsInputMonitoring = true; }, settings},
        {"verified insertion offers to save or be done with the last dictation", [](Facts& f) { f.wasInserted = true; },
         {"ptt.menu_save_last_dictation", "ptt.menu_done_last_dictation"}},
        {"saved result offers done with it", [](Facts& f) { f.wasInserted = true; f.wasSaved = true; }, done},
        {"idle offers settings", [](Facts&) {}, settings},
    };
    for (const Case& c : cases) {
        Facts facts = ready();
        c.change(facts);
        EXPECT_EQ(stateItems(facts), c.items) << c.name;
    }
}
