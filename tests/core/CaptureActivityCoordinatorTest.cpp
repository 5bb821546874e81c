#include "core/CaptureActivityCoordinator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using quillvane::CaptureActivityCoordinator;
using Owner = CaptureActivityCoordinator::Owner;

namespace {

struct Step {
    std::function<bool(CaptureActivityCoordinator&)> action; // returns the call's result
    bool expectedResult;
    std::optional<Owner> ownerAfter;
    bool busyAfter;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

Step acquire(Owner owner, bool result, std::optional<Owner> after, bool busy)
{
    return {[owner](CaptureActivityCoordinator& c) { return c.acquire(owner); }, result, after, busy};
}

Step release(Owner owner, std::optional<Owner> after, bool busy)
{
    return {[owner](CaptureActivityCoordinator& c) { c.release(owner); return true; }, true, after, busy};
}

Step installing(bool begin, std::optional<Owner> after, bool busy)
{
    return {[begin](CaptureActivityCoordinator& c) {
                begin ? c.beginInstallingUpdate() : c.endInstallingUpdate();
                return true;
            },
            true, after, busy};
}

} // namespace

TEST(CaptureActivityCoordinatorTest, Rules)
{
    const std::vector<Case> cases = {
        {"second mode is refused", {acquire(Owner::pushToTalk, true, Owner::pushToTalk, true),
                                    acquire(Owner::longForm, false, Owner::pushToTalk, true)}},
        {"holder may acquire again", {acquire(Owner::longForm, true, Owner::longForm, true),
                                      acquire(Owner::longForm, true, Owner::longForm, true)}},
        {"only the holder releases", {acquire(Owner::longForm, true, Owner::longForm, true),
                                      release(Owner::pushToTalk, Owner::longForm, true),
                                      release(Owner::longForm, std::nullopt, false),
                                      acquire(Owner::pushToTalk, true, Owner::pushToTalk, true)}},
        {"installing blocks new captures", {installing(true, std::nullopt, true),
                                            acquire(Owner::pushToTalk, false, std::nullopt, true),
                                            installing(false, std::nullopt, false),
                                            acquire(Owner::pushToTalk, true, Owner::pushToTalk, true)}},
        {"installing keeps a running capture", {acquire(Owner::longForm, true, Owner::longForm, true),
                                                installing(true, Owner::longForm, true),
                                                acquire(Owner::longForm, false, Owner::longForm, true),
                                                release(Owner::longForm, std::nullopt, true)}},
    };
    for (const Case& testCase : cases) {
        CaptureActivityCoordinator coordinator;
        for (size_t i = 0; i < testCase.steps.size(); ++i) {
            const Step& step = testCase.steps[i];
            EXPECT_EQ(step.action(coordinator), step.expectedResult) << testCase.name << ", step " << i;
            EXPECT_EQ(coordinator.owner(), step.ownerAfter) << testCase.name << ", step " << i;
            EXPECT_EQ(coordinator.isBusy(), step.busyAfter) << testCase.name << ", step " << i;
        }
    }
}

TEST(CaptureActivityCoordinatorTest, ObserversSeeEachChangeOnce)
{
    CaptureActivityCoordinator coordinator;
    QSignalSpy owners(&coordinator, &CaptureActivityCoordinator::ownerChanged);
    QSignalSpy installs(&coordinator, &CaptureActivityCoordinator::isInstallingUpdateChanged);
    QSignalSpy busy(&coordinator, &CaptureActivityCoordinator::isBusyChanged);

    EXPECT_TRUE(coordinator.acquire(Owner::pushToTalk));
    EXPECT_TRUE(coordinator.acquire(Owner::pushToTalk));
    coordinator.beginInstallingUpdate();
    coordinator.beginInstallingUpdate();
    coordinator.release(Owner::pushToTalk);

    EXPECT_EQ(owners.count(), 2);
    EXPECT_EQ(installs.count(), 1);
    EXPECT_EQ(busy.count(), 1); // busy throughout after the first acquire
}
