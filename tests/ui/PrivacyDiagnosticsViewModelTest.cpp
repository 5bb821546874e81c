#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "diagnostics/DiagnosticsPrivacy.h"
#include "diagnostics/DiagnosticsSenders.h"
#include "diagnostics/VoiceTaskUsageEvent.h"
#include "ui/PrivacyDiagnosticsViewModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillvane {
namespace {

class Usage final : public UsageStatisticsSender {
public:
    bool isReady() const override { return ready; }
    void applyConsent(bool) override {}
    bool ready = false;
};

class Crash final : public CrashReportSender {
public:
    bool isAvailable() const override { return available; }
    void apply(bool) override {}
    bool available = false;
};

class PrivacyDiagnosticsViewModelTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    UserDefaults defaults{folder.path() + QStringLiteral("/defaults.json")};
    Usage usage;
    Crash crash;
};

TEST_F(PrivacyDiagnosticsViewModelTest, SwitchesShowTheStoredChoiceAndSpringBackWhenRefused)
{
    const struct {
        bool configured;
        bool storedOn;
        bool canSwitch;
        bool onAfterTurningOn;
    } cases[] = {
        {false, false, false, false}, // a build without the configuration
        {false, true, true, true},    // stays on, so that it can be turned off
        {true, false, true, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "configured " << row.configured << ", stored on " << row.storedOn);
        defaults.setBool(DiagnosticsPrivacy::usageStatisticsKey, row.storedOn);
        defaults.setBool(DiagnosticsPrivacy::crashReportsKey, row.storedOn);
        usage.ready = row.configured;
        crash.available = row.configured;
        DiagnosticsPrivacy diagnostics(defaults, usage, crash);
        diagnostics.activatePrimaryInstance();
        PrivacyDiagnosticsViewModel privacy;
        privacy.setDiagnostics(&diagnostics);
        QSignalSpy changes(&privacy, &PrivacyDiagnosticsViewModel::changed);

        EXPECT_EQ(privacy.usageStatisticsEnabled(), row.storedOn);
        EXPECT_EQ(privacy.crashReportsEnabled(), row.storedOn);
        EXPECT_EQ(privacy.canSwitchUsageStatistics(), row.canSwitch);
        EXPECT_EQ(privacy.canSwitchCrashReports(), row.canSwitch);
        EXPECT_EQ(privacy.note(), localized(row.configured ? "diagnostics.choices_note" : "diagnostics.unavailable"));
        // A switch that cannot be used says why, and only then.
        EXPECT_EQ(privacy.usageStatisticsDisabledReason(),
                  row.canSwitch ? QString() : localized("diagnostics.usage_unavailable_reason"));
        EXPECT_EQ(privacy.crashReportsDisabledReason(),
                  row.canSwitch ? QString() : localized("diagnostics.crash_unavailable_reason"));

        privacy.requestUsageStatistics(true);
        privacy.requestCrashReports(true);
        EXPECT_EQ(privacy.usageStatisticsEnabled(), row.onAfterTurningOn);
        EXPECT_EQ(privacy.crashReportsEnabled(), row.onAfterTurningOn);
        EXPECT_GE(changes.size(), 2) << "a refused switch is told to show the stored choice again";

        privacy.requestUsageStatistics(false);
        privacy.requestCrashReports(false);
        EXPECT_FALSE(privacy.usageStatisticsEnabled());
        EXPECT_FALSE(privacy.crashReportsEnabled());
        EXPECT_EQ(defaults.boolValue(DiagnosticsPrivacy::usageStatisticsKey), false);
        EXPECT_EQ(privacy.canSwitchUsageStatistics(), row.configured) << "once off, an unavailable switch is disabled";
    }
}

TEST_F(PrivacyDiagnosticsViewModelTest, NothingCanBeTurnedOnBeforeThisIsThePrimaryInstance)
{
    usage.ready = true;
    crash.available = true;
    DiagnosticsPrivacy diagnostics(defaults, usage, crash);
    PrivacyDiagnosticsViewModel privacy;
    privacy.setDiagnostics(&diagnostics);
    EXPECT_FALSE(privacy.canSwitchUsageStatistics());
    privacy.requestUsageStatistics(true);
    EXPECT_FALSE(privacy.usageStatisticsEnabled());
    EXPECT_FALSE(defaults.contains(DiagnosticsPrivacy::usageStatisticsKey));
}

// The window tells people what an event carries by the names the service receives, so
// each field of the real message, the install identifier too, must be named there.
TEST(WhatIsSentTest, UsageTextNamesEveryFieldOfTheMessage)
{
    TelemetryDeckUsagePayload payload;
    payload.appID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    payload.clientUser = QUuid::createUuid();
    payload.sentAt = QDateTime::currentDateTimeUtc();
    payload.event = VoiceTaskUsageEvent::ended(VoiceTaskUsageEvent::Mode::longForm,
                                               VoiceTaskUsageEvent::Outcome::copyOnlyRecovery);
    const QJsonObject event = QJsonDocument::fromJson(payload.body()).array().first().toObject();
    ASSERT_TRUE(event.contains("clientUser"));

    const QString text = localized("diagnostics.usage_fields");
    for (const QString& field : event.keys())
        EXPECT_TRUE(text.contains(field + QLatin1Char(','))) << qPrintable(field) << " is not named";
    EXPECT_TRUE(text.contains("install identifier"));
}

} // namespace
} // namespace quillvane
