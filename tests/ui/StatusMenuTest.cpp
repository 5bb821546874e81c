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

// The actions between the two separators, as "key" or "key+esc".
std::vector<std::string> stateItems(const Facts& facts)
{
    const std::vector<StatusMenuEntry> menu = buildStatusMenu(facts);
    std::vector<std::string> items;
    for (std::size_t index = 3; index + 2 < menu.size(); ++index)
        items.push_back(std::string(menu[index].titleKey) + (menu[index].escapeShortcut ? "+esc" : ""));
    return items;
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

TEST(StatusMenuTest, MenuFrameIsRunningLabelTitleSeparatorsAndQuit)
{
    Facts facts = ready();
    facts.capsuleState = State::finalizing;
    const std::vector<StatusMenuEntry> menu = buildStatusMenu(facts);
    const std::vector<StatusMenuEntry> expected {
        {StatusMenuEntry::Kind::label, "ptt.menu_running", Action::none, false},
        {StatusMenuEntry::Kind::label, "ptt.capsule_finalizing", Action::none, false},
        {},
        {},
        {StatusMenuEntry::Kind::action, "ptt.menu_quit", Action::quit, false},
    };
    EXPECT_EQ(menu, expected);
}

TEST(StatusMenuTest, StateItemsFitTheDictation)
{
    using Items = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void(Facts&)> change;
        Items items;
    };
    const Items openAndSettings {"ptt.open_quillvane", "ptt.menu_settings"};
    const std::vector<Case> cases {
        {"recording offers cancel on Escape", [](Facts& f) { f.capsuleState = State::recording; }, {"ptt.cancel+esc"}},
        {"finalizing offers nothing", [](Facts& f) { f.capsuleState = State::finalizing; }, {}},
        {"no audio offers nothing", [](Facts& f) { f.capsuleState = State::noAudio; }, {}},
        {"saved offers done", [](Facts& f) { f.capsuleState = State::savedToHistory; }, {"ptt.done"}},
        {"a failure offers the window", [](Facts& f) { f.capsuleState = State::recognitionFailure; },
         {"ptt.open_quillvane"}},
        {"no speech offers the window", [](Facts& f) { f.capsuleState = State::noSpeech; }, {"ptt.open_quillvane"}},
        {"no microphone adds settings", [](Facts& f) { f.capsuleState = State::microphoneUnavailable; },
         openAndSettings},
        {"a failure without accessibility adds settings",
         [](Facts& f) { f.capsuleState = State::insertionFailure; f.hasAccessibilityPermission = false; },
         openAndSettings},
        {"a failure needing input monitoring adds settings",
         [](Facts& f) { f.capsuleState = State::captureFailure; f.needsInputMonitoring = true; }, openAndSettings},
        {"verified insertion offers save and done", [](Facts& f) { f.wasInserted = true; },
         {"ptt.save_to_history", "ptt.done"}},
        {"saved result offers done", [](Facts& f) { f.wasInserted = true; f.wasSaved = true; }, {"ptt.done"}},
        {"idle offers the window and settings", [](Facts&) {}, openAndSettings},
    };
    for (const Case& c : cases) {
        Facts facts = ready();
        c.change(facts);
        EXPECT_EQ(stateItems(facts), c.items) << c.name;
    }
}
