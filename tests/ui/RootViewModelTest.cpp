#include "ui/RootViewModel.h"

#include "core/Localization.h"
#include "engine/service/TranscriptionModel.h"
#include "tests/dictation/ControllerFakes.h"
#include "tests/support/QStringPrinter.h"
#include "ui/PushToTalkViewModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillvane;
using Destination = QuillvaneNavigationState::Destination;
using Owner = CaptureActivityCoordinator::Owner;

namespace {

class RootViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.build();
        view = std::make_unique<PushToTalkViewModel>(h.controller(), model, h.coordinator);
        make(QStringLiteral("1.4.2"));
    }

    void make(std::optional<QString> version)
    {
        root.reset();
        root = std::make_unique<RootViewModel>(navigation, h.controller(), *view, nullptr, model, h.coordinator, h.defaults,
                                               version, false);
    }

    fakes::ControllerHarness h;
    TranscriptionModel model {[] { return std::optional<QString>(); }};
    QuillvaneNavigationState navigation;
    std::unique_ptr<PushToTalkViewModel> view;
    std::unique_ptr<RootViewModel> root;
};

TEST_F(RootViewModelTest, PermissionsScreenShowsUntilTheUserContinues)
{
    navigation.setDestination(Destination::pushToTalk);
    EXPECT_TRUE(root->showsOnboarding());
    EXPECT_EQ(root->detailSource(), RootViewModel::onboardingSource());

    QSignalSpy shown(root.get(), &RootViewModel::detailSourceChanged);
    root->completePermissionSetup();
    EXPECT_FALSE(root->showsOnboarding());
    EXPECT_EQ(navigation.destination(), Destination::capture);
    EXPECT_EQ(root->detailSource(), RootViewModel::screenSource(Destination::capture));
    EXPECT_GE(shown.count(), 1);
    EXPECT_EQ(h.defaults.boolValue(QString::fromLatin1(RootViewModel::permissionSetupKey)), true);

    // The choice is kept: a later start goes straight to the home screen.
    make(QStringLiteral("1.4.2"));
    EXPECT_FALSE(root->showsOnboarding());
}

TEST_F(RootViewModelTest, BusyCoordinatorShowsTheDestinationInsteadOfThePermissionsScreen)
{
    navigation.setDestination(Destination::pushToTalk);
    QSignalSpy changed(root.get(), &RootViewModel::showsOnboardingChanged);
    ASSERT_TRUE(h.coordinator.acquire(Owner::longForm));
    EXPECT_FALSE(root->showsOnboarding());
    EXPECT_EQ(root->detailSource(), RootViewModel::screenSource(Destination::pushToTalk));
    EXPECT_EQ(changed.count(), 1);
    h.coordinator.release(Owner::longForm);
    EXPECT_TRUE(root->showsOnboarding());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(RootViewModelTest, SidebarIsLockedWhileDictating)
{
    h.controller().refreshFnInput();
    QSignalSpy changed(root.get(), &RootViewModel::isSidebarEnabledChanged);
    EXPECT_TRUE(root->isSidebarEnabled());
    root->startPushToTalk();
    EXPECT_EQ(navigation.destination(), Destination::pushToTalk);
    ASSERT_TRUE(h.controller().isCapturing());
    EXPECT_FALSE(root->isSidebarEnabled());
    EXPECT_GE(changed.count(), 1);
    h.controller().cancel();
    EXPECT_TRUE(h.waitUntil([&] { return root->isSidebarEnabled() && !h.coordinator.isBusy(); }));
}

TEST_F(RootViewModelTest, NavigationActions)
{
    root->startPushToTalk();
    root->closePushToTalk();
    EXPECT_EQ(navigation.destination(), Destination::capture);

    // Destinations whose screens are not part of the application stay where they are.
    for (const Destination missing : {Destination::history, Destination::settings, Destination::longForm}) {
        if (root->hasScreen(missing))
            continue;
        root->select(missing);
        EXPECT_EQ(navigation.destination(), Destination::capture);
    }
    navigation.setLongFormReturnDestination(Destination::history);
    navigation.setDestination(Destination::longForm);
    root->backFromLongForm();
    EXPECT_EQ(navigation.destination(), Destination::history);
}

TEST_F(RootViewModelTest, VersionLineFallsBackToADash)
{
    EXPECT_EQ(root->versionLine(), localized("shell.version_format").arg(QStringLiteral("1.4.2")));
    make(std::nullopt);
    EXPECT_EQ(root->versionLine(), localized("shell.version_format").arg(QStringLiteral("—")));
}

TEST_F(RootViewModelTest, WindowRequestBeforeTheWindowIsServedWhenItAppears)
{
    navigation.setDestination(Destination::pushToTalk);
    h.controller().openFromStatusMenu();
    EXPECT_TRUE(h.controller().hasPendingWindowActivation());

    int shows = 0;
    root->windowAppeared([&] { ++shows; });
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(h.controller().hasPendingWindowActivation());
    EXPECT_EQ(navigation.destination(), Destination::capture);

    h.controller().openSettingsFromStatusMenu();
    EXPECT_EQ(shows, 2);
}

TEST_F(RootViewModelTest, FirstAppearanceStartsTheModelLoadAndReadsThePermissions)
{
    h.accessibility.trusted = false;
    ASSERT_TRUE(h.controller().hasAccessibilityPermission());
    root->windowAppeared([] {});
    EXPECT_FALSE(h.controller().hasAccessibilityPermission());
    // The model has no file here: loading was tried and says so.
    EXPECT_TRUE(h.waitUntil([&] { return !model.isLoading(); }));
    EXPECT_NE(model.status(), localized("transcription.ready"));
}

TEST_F(RootViewModelTest, PermissionsGrantedElsewhereTurnTheirRowsWhileThePermissionsScreenShows)
{
    h.accessibility.trusted = false;
    h.microphone.state = MicrophonePermission::State::undetermined;
    root->windowAppeared([] {});
    ASSERT_TRUE(root->showsOnboarding());
    ASSERT_FALSE(h.controller().hasAccessibilityPermission());
    ASSERT_FALSE(h.controller().hasMicrophonePermission());

    h.accessibility.trusted = true;
    h.microphone.state = MicrophonePermission::State::granted;
    EXPECT_TRUE(h.waitUntil([&] {
        return h.controller().hasAccessibilityPermission() && h.controller().hasMicrophonePermission();
    }));
}

} // namespace
