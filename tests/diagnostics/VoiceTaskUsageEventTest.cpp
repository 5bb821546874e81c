#include "diagnostics/VoiceTaskUsageEvent.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quillvane;
using Mode = VoiceTaskUsageEvent::Mode;
using Outcome = VoiceTaskUsageEvent::Outcome;

namespace {

QJsonObject sentObject(const TelemetryDeckUsagePayload& payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload.body());
    EXPECT_TRUE(document.isArray());
    EXPECT_EQ(document.array().size(), 1);
    return document.array().first().toObject();
}

TelemetryDeckUsagePayload payloadAt(const QString& isoTime, VoiceTaskUsageEvent event)
{
    TelemetryDeckUsagePayload payload;
    payload.appID = QStringLiteral("6a1f0c2e-0b4d-4c1e-9f3a-2b5c7d9e1f00");
    payload.clientUser = QUuid::fromString(QStringLiteral("0b3a6f4e-1c2d-4e5f-8a9b-0c1d2e3f4a5b"));
    payload.sentAt = QDateTime::fromString(isoTime, Qt::ISODate);
    payload.event = event;
    return payload;
}

} // namespace

TEST(VoiceTaskUsageEventTest, TheEventCarriesExactlyItsFieldsAsStrings)
{
    const QJsonObject started = sentObject(payloadAt(QStringLiteral("2025-03-04T15:42:10Z"), VoiceTaskUsageEvent::started(Mode::pushToTalk)));
    EXPECT_EQ(started, (QJsonObject{{"appID", "6a1f0c2e-0b4d-4c1e-9f3a-2b5c7d9e1f00"},
                                    {"clientUser", "0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B"},
                                    {"receivedAt", "2025-03-04T15:00:00Z"},
                                    {"type", "voice_task_started"},
                                    {"isTestMode", "true"},
                                    {"mode", "ptt"}}));

    TelemetryDeckUsagePayload production = payloadAt(QStringLiteral("2025-03-04T15:42:10Z"),
                                                      VoiceTaskUsageEvent::ended(Mode::longForm, Outcome::partial));
    production.isTestMode = false;
    const QJsonObject ended = sentObject(production);
    EXPECT_EQ(ended.value("type"), "voice_task_ended");
    EXPECT_EQ(ended.value("mode"), "long_form");
    EXPECT_EQ(ended.value("outcome"), "partial");
    EXPECT_EQ(ended.value("isTestMode"), "false");
    EXPECT_EQ(ended.keys().size(), 7);
}

TEST(VoiceTaskUsageEventTest, TheTimeIsTheHourItFellIn)
{
    const std::pair<const char*, const char*> cases[] = {
        {"2025-03-04T15:42:10Z", "2025-03-04T15:00:00Z"},
        {"2025-03-04T16:00:00Z", "2025-03-04T16:00:00Z"},
        {"2025-03-04T15:59:59.999Z", "2025-03-04T15:00:00Z"},
        {"2025-03-04T23:59:59+02:00", "2025-03-04T21:00:00Z"},
        {"2024-12-31T23:30:00Z", "2024-12-31T23:00:00Z"},
    };
    for (const auto& [sent, expected] : cases) {
        SCOPED_TRACE(sent);
        const QJsonObject object = sentObject(payloadAt(QString::fromLatin1(sent), VoiceTaskUsageEvent::started(Mode::longForm)));
        EXPECT_EQ(object.value("receivedAt").toString(), QString::fromLatin1(expected));
    }
}

TEST(VoiceTaskUsageEventTest, WireValuesOfEveryOutcome)
{
    const std::pair<Outcome, const char*> cases[] = {
        {Outcome::success, "success"}, {Outcome::copyOnlyRecovery, "copy_only_recovery"},
        {Outcome::canceled, "canceled"}, {Outcome::partial, "partial"}, {Outcome::failed, "failed"},
    };
    for (const auto& [outcome, wire] : cases)
        EXPECT_EQ(wireValue(outcome), QString::fromLatin1(wire));
}

TEST(VoiceTaskUsageEventTest, LongFormOutcomeRule)
{
    struct Case {
        bool canceled, hasTranscript, isSaved, isPartial;
        Outcome expected;
    };
    const Case cases[] = {
        {true, true, true, true, Outcome::canceled},      // canceling wins over everything
        {true, false, false, false, Outcome::canceled},
        {false, false, true, true, Outcome::failed},      // nothing recognised
        {false, true, false, false, Outcome::canceled},   // text not kept
        {false, true, false, true, Outcome::canceled},
        {false, true, true, true, Outcome::partial},
        {false, true, true, false, Outcome::success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.canceled << c.hasTranscript << c.isSaved << c.isPartial);
        EXPECT_EQ(VoiceTaskUsageOutcome::longForm(c.canceled, c.hasTranscript, c.isSaved, c.isPartial), c.expected);
    }
}
