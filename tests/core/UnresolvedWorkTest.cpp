#include "core/CaptureActivityCoordinator.h"
#include "core/UnresolvedWork.h"

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

struct FakePushToTalkWork : PushToTalkWork {
    bool hasUnresolvedDictationWork() const override { return unresolved; }
    bool unresolved = false;
};

struct FakeLongFormWork : LongFormWork {
    bool isActive() const override { return active; }
    bool isSystemCaptureTransitioning() const override { return transitioning; }
    bool hasUnsavedTranscript() const override { return unsaved; }
    bool active = false;
    bool transitioning = false;
    bool unsaved = false;
};

} // namespace

TEST(UnresolvedWorkTest, EachReasonAloneCounts)
{
    struct Case {
        const char* name;
        std::function<void(FakePushToTalkWork&, FakeLongFormWork&, CaptureActivityCoordinator&, bool&)> arrange;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"nothing", [](auto&, auto&, auto&, bool&) {}, false},
        {"coordinator held", [](auto&, auto&, CaptureActivityCoordinator& c, bool&) { (void)c.acquire(CaptureActivityCoordinator::Owner::longForm); }, true},
        {"dictation work", [](FakePushToTalkWork& p, auto&, auto&, bool&) { p.unresolved = true; }, true},
        {"long-form active", [](auto&, FakeLongFormWork& l, auto&, bool&) { l.active = true; }, true},
        {"system capture transition", [](auto&, FakeLongFormWork& l, auto&, bool&) { l.transitioning = true; }, true},
        {"unsaved transcript", [](auto&, FakeLongFormWork& l, auto&, bool&) { l.unsaved = true; }, true},
        {"open sheet", [](auto&, auto&, auto&, bool& sheet) { sheet = true; }, true},
        {"installing alone", [](auto&, auto&, CaptureActivityCoordinator& c, bool&) { c.beginInstallingUpdate(); }, false},
    };
    for (const Case& testCase : cases) {
        FakePushToTalkWork pushToTalk;
        FakeLongFormWork longForm;
        CaptureActivityCoordinator coordinator;
        bool sheet = false;
        testCase.arrange(pushToTalk, longForm, coordinator, sheet);
        EXPECT_EQ(hasUnresolvedWork(&pushToTalk, &longForm, &coordinator, sheet), testCase.expected) << testCase.name;
    }
}

TEST(UnresolvedWorkTest, AMissingParticipantCountsAsUnresolved)
{
    FakePushToTalkWork pushToTalk;
    FakeLongFormWork longForm;
    CaptureActivityCoordinator coordinator;
    EXPECT_TRUE(hasUnresolvedWork(nullptr, &longForm, &coordinator, false));
    EXPECT_TRUE(hasUnresolvedWork(&pushToTalk, nullptr, &coordinator, false));
    EXPECT_TRUE(hasUnresolvedWork(&pushToTalk, &longForm, nullptr, false));
}
