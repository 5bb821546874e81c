#include "diagnostics/DiagnosticsPrivacy.h"

#include "core/UserDefaults.h"
#include "diagnostics/DiagnosticsSenders.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

// Records what the choices did to the senders; "ready"/"available" are set by the case.
class FakeUsageSender : public UsageStatisticsSender {
public:
    bool isReady() const override { return ready; }
    void applyConsent(bool consent) override
    {
        applied.push_back(consent);
        sending = consent && ready;
    }
    bool ready = true;
    bool sending = false;
    std::vector<bool> applied;
};

class FakeCrashSender : public CrashReportSender {
public:
    bool isAvailable() const override { return available; }
    void apply(bool enabled) override
    {
        applied.push_back(enabled);
        started = enabled && available;
        if (!enabled && purgeFails)
            available = false;
    }
    bool available = true;
    bool purgeFails = false;
    bool started = false;
    std::vector<bool> applied;
};

class DiagnosticsPrivacyTest : public testing::Test {
protected:
    QString defaultsPath() const { return directory.filePath(QStringLiteral("defaults.json")); }
    std::unique_ptr<DiagnosticsPrivacy> make()
    {
        return std::make_unique<DiagnosticsPrivacy>(defaults, usage, crash);
    }

    QTemporaryDir directory;
    UserDefaults defaults{defaultsPath()};
    FakeUsageSender usage;
    FakeCrashSender crash;
};

} // namespace

TEST_F(DiagnosticsPrivacyTest, FreshInstallShowsBothOffStoresNothingAndStartsNothing)
{
    auto privacy = make();
    EXPECT_FALSE(privacy->usageStatisticsEnabled());
    EXPECT_FALSE(privacy->crashReportsEnabled());
    EXPECT_FALSE(privacy->isUsageStatisticsAvailable()) << "nothing is available before the primary is known";
    EXPECT_FALSE(privacy->isCrashReportingAvailable());
    EXPECT_TRUE(usage.applied.empty());
    EXPECT_TRUE(crash.applied.empty());

    privacy->activatePrimaryInstance();
    EXPECT_EQ(usage.applied, std::vector<bool>{false});
    EXPECT_EQ(crash.applied, std::vector<bool>{false});
    EXPECT_FALSE(defaults.contains(DiagnosticsPrivacy::usageStatisticsKey));
    EXPECT_FALSE(defaults.contains(DiagnosticsPrivacy::crashReportsKey));
    EXPECT_FALSE(QFile::exists(defaultsPath()));
}

TEST_F(DiagnosticsPrivacyTest, StoredChoicesOfAnotherTypeReadAsOff)
{
    defaults.setString(DiagnosticsPrivacy::usageStatisticsKey, QStringLiteral("YES"));
    defaults.setInteger(DiagnosticsPrivacy::crashReportsKey, 1);
    auto privacy = make();
    EXPECT_FALSE(privacy->usageStatisticsEnabled());
    EXPECT_FALSE(privacy->crashReportsEnabled());
}

TEST_F(DiagnosticsPrivacyTest, ActivationAppliesTheStoredChoicesOnce)
{
    defaults.setBool(DiagnosticsPrivacy::usageStatisticsKey, true);
    defaults.setBool(DiagnosticsPrivacy::crashReportsKey, true);
    auto privacy = make();
    QSignalSpy availability(privacy.get(), &DiagnosticsPrivacy::availabilityChanged);
    privacy->activatePrimaryInstance();
    privacy->activatePrimaryInstance();
    EXPECT_EQ(usage.applied, std::vector<bool>{true});
    EXPECT_EQ(crash.applied, std::vector<bool>{true});
    EXPECT_TRUE(usage.sending);
    EXPECT_TRUE(crash.started);
    EXPECT_EQ(availability.count(), 1);
    EXPECT_TRUE(privacy->isUsageStatisticsAvailable());
    EXPECT_TRUE(privacy->isCrashReportingAvailable());
}

// A second copy never activates: it cannot turn a choice on, but it can always turn one off.
TEST_F(DiagnosticsPrivacyTest, SecondaryInstanceRefusesOnAndAcceptsOff)
{
    auto privacy = make();
    QSignalSpy usageChanged(privacy.get(), &DiagnosticsPrivacy::usageStatisticsEnabledChanged);
    privacy->setUsageStatisticsEnabled(true);
    privacy->setCrashReportsEnabled(true);
    EXPECT_FALSE(privacy->usageStatisticsEnabled());
    EXPECT_FALSE(privacy->crashReportsEnabled());
    EXPECT_EQ(usageChanged.count(), 0);
    EXPECT_FALSE(defaults.contains(DiagnosticsPrivacy::usageStatisticsKey));
    EXPECT_TRUE(usage.applied.empty());

    privacy->setUsageStatisticsEnabled(false);
    privacy->setCrashReportsEnabled(false);
    EXPECT_EQ(defaults.boolValue(DiagnosticsPrivacy::usageStatisticsKey), false);
    EXPECT_EQ(defaults.boolValue(DiagnosticsPrivacy::crashReportsKey), false);
    EXPECT_EQ(usage.applied, std::vector<bool>{false});
    EXPECT_EQ(crash.applied, std::vector<bool>{false});
}

// What the switches do in the primary, for each state of the senders.
TEST_F(DiagnosticsPrivacyTest, SwitchesWriteThroughOrSpringBack)
{
    struct Case {
        const char* name;
        bool usageReady;
        bool crashAvailable;
        bool expectedUsage;
        bool expectedCrash;
    };
    for (const Case& testCase : {Case{"both offered", true, true, true, true},
                                 Case{"usage not configured", false, true, false, true},
                                 Case{"crash reports unavailable", true, false, true, false}}) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir scratch;
        UserDefaults store(scratch.filePath(QStringLiteral("defaults.json")));
        FakeUsageSender usageSender;
        FakeCrashSender crashSender;
        usageSender.ready = testCase.usageReady;
        crashSender.available = testCase.crashAvailable;
        DiagnosticsPrivacy privacy(store, usageSender, crashSender);
        privacy.activatePrimaryInstance();

        privacy.setUsageStatisticsEnabled(true);
        privacy.setCrashReportsEnabled(true);
        EXPECT_EQ(privacy.usageStatisticsEnabled(), testCase.expectedUsage);
        EXPECT_EQ(privacy.crashReportsEnabled(), testCase.expectedCrash);
        EXPECT_EQ(store.boolValue(DiagnosticsPrivacy::usageStatisticsKey).value_or(false), testCase.expectedUsage);
        EXPECT_EQ(store.boolValue(DiagnosticsPrivacy::crashReportsKey).value_or(false), testCase.expectedCrash);
        EXPECT_EQ(usageSender.sending, testCase.expectedUsage);
        EXPECT_EQ(crashSender.started, testCase.expectedCrash);

        privacy.setUsageStatisticsEnabled(false);
        privacy.setCrashReportsEnabled(false);
        EXPECT_FALSE(privacy.usageStatisticsEnabled());
        EXPECT_FALSE(privacy.crashReportsEnabled());
        EXPECT_EQ(store.boolValue(DiagnosticsPrivacy::usageStatisticsKey), false);
        EXPECT_EQ(store.boolValue(DiagnosticsPrivacy::crashReportsKey), false);
        EXPECT_FALSE(usageSender.sending);
        EXPECT_FALSE(crashSender.started);
    }
}

TEST_F(DiagnosticsPrivacyTest, StoredOnForAnUnconfiguredBuildStaysOnButNeverSends)
{
    defaults.setBool(DiagnosticsPrivacy::usageStatisticsKey, true);
    usage.ready = false;
    auto privacy = make();
    privacy->activatePrimaryInstance();
    EXPECT_TRUE(privacy->usageStatisticsEnabled());
    EXPECT_EQ(defaults.boolValue(DiagnosticsPrivacy::usageStatisticsKey), true);
    EXPECT_FALSE(usage.sending);
    EXPECT_FALSE(privacy->isUsageStatisticsAvailable());

    privacy->setUsageStatisticsEnabled(false);
    EXPECT_FALSE(privacy->usageStatisticsEnabled());
    EXPECT_EQ(defaults.boolValue(DiagnosticsPrivacy::usageStatisticsKey), false);
}

TEST_F(DiagnosticsPrivacyTest, StoppingAtQuitLeavesTheChoiceForTheNextLaunch)
{
    defaults.setBool(DiagnosticsPrivacy::usageStatisticsKey, true);
    auto privacy = make();
    privacy->activatePrimaryInstance();
    QSignalSpy changed(privacy.get(), &DiagnosticsPrivacy::usageStatisticsEnabledChanged);
    privacy->stopUsageStatistics();
    EXPECT_FALSE(usage.sending);
    EXPECT_TRUE(privacy->usageStatisticsEnabled());
    EXPECT_EQ(defaults.boolValue(DiagnosticsPrivacy::usageStatisticsKey), true);
    EXPECT_EQ(changed.count(), 0);

    UserDefaults reopened(defaultsPath());
    FakeUsageSender nextUsage;
    FakeCrashSender nextCrash;
    DiagnosticsPrivacy nextLaunch(reopened, nextUsage, nextCrash);
    nextLaunch.activatePrimaryInstance();
    EXPECT_TRUE(nextUsage.sending);
}

// A purge that fails makes crash reporting unavailable, and the screens must hear of it.
TEST_F(DiagnosticsPrivacyTest, FailedPurgeIsAnnouncedAsUnavailability)
{
    defaults.setBool(DiagnosticsPrivacy::crashReportsKey, true);
    crash.purgeFails = true;
    auto privacy = make();
    privacy->activatePrimaryInstance();
    ASSERT_TRUE(privacy->isCrashReportingAvailable());
    QSignalSpy availability(privacy.get(), &DiagnosticsPrivacy::availabilityChanged);
    privacy->setCrashReportsEnabled(false);
    EXPECT_EQ(availability.count(), 1);
    EXPECT_FALSE(privacy->isCrashReportingAvailable());
    privacy->setCrashReportsEnabled(true);
    EXPECT_FALSE(privacy->crashReportsEnabled());
}
