#include "diagnostics/crash/RestrictedCrashPayload.h"

#include "diagnostics/crash/CrashReportConsentGate.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace quillvane::crash;
namespace Restricted = quillvane::crash::RestrictedCrashPayload;

namespace {

const QString kExecutable = QStringLiteral("/opt/Jane Doe/quillvane/bin/quillvane");
const QString kDebugId = QStringLiteral("53CB78FC-F541-AE4D-06AD-1110C37D7836");
const CrashRelease kConfigured{QStringLiteral("app.quillvane.mac@0.1.0+7"), QStringLiteral("7"), QStringLiteral("test"),
                               QStringLiteral("6.1.0")};

struct FrameFields {
    QString function;
    QString address;
    QJsonValue inApp = true;
};

struct ImageFields {
    QString type = QStringLiteral("elf");
    QString codeFile = kExecutable;
    QString debugId = kDebugId;
    QString address = QStringLiteral("0x55d0c0000000");
    double size = 0x100000;
};

struct ExceptionFields {
    QString type = QStringLiteral("SIGSEGV");
    bool hasMechanism = true;
    QJsonValue handled = false;
    QJsonObject signal{{"number", 11}, {"code", 1}, {"name", "SIGSEGV"}};
    QList<FrameFields> frames{
        {QStringLiteral("main"), QStringLiteral("0x55d0c0001000")},
        {QStringLiteral("__libc_start_call_main"), QStringLiteral("0x7f0000002000"), false},
        {QStringLiteral("_ZN9quillvane15PTTController6finishEv"), QStringLiteral("0x55d0c0002a10")},
        {QStringLiteral("_ZN9quillvane12_GLOBAL__N_14copyEPKc"), QStringLiteral("0x55d0c0003b20")},
    };
};

// An event as our crash client makes it, plus whatever a case adds.
struct EventFields {
    QList<ExceptionFields> exceptions{ExceptionFields{}};
    QList<ImageFields> images{ImageFields{}};
    QString release = QStringLiteral("app.quillvane.mac@0.1.0+7");
    QString environment = QStringLiteral("production");
    QJsonObject extra;
};

QJsonObject build(const EventFields& fields)
{
    QJsonArray exceptions;
    for (const ExceptionFields& exception : fields.exceptions) {
        QJsonArray frames;
        for (const FrameFields& frame : exception.frames) {
            QJsonObject object{{"instruction_addr", frame.address}};
            if (!frame.function.isEmpty())
                object.insert("function", frame.function);
            if (!frame.inApp.isUndefined())
                object.insert("in_app", frame.inApp);
            frames.append(object);
        }
        QJsonObject object{{"type", exception.type},
                           {"value", "Segmentation fault at 0x0 reading /home/jane/secret.txt"},
                           {"stacktrace", QJsonObject{{"frames", frames},
                                                      {"registers", QJsonObject{{"rip", "0x55d0c0003b20"}}}}}};
        if (exception.hasMechanism) {
            QJsonObject mechanism{{"type", "signalhandler"},
                                  {"meta", QJsonObject{{"signal", exception.signal},
                                                       {"mach_exception", QJsonObject{{"exception", 1}}}}},
                                  {"data", QJsonObject{{"fault_address", "0x0"}}}};
            if (!exception.handled.isUndefined())
                mechanism.insert("handled", exception.handled);
            object.insert("mechanism", mechanism);
        }
        exceptions.append(object);
    }
    QJsonArray images;
    for (const ImageFields& image : fields.images) {
        images.append(QJsonObject{{"type", image.type}, {"code_file", image.codeFile}, {"debug_id", image.debugId},
                                  {"image_addr", image.address}, {"image_size", image.size}});
    }
    QJsonObject event{{"level", "error"},
                      {"release", fields.release},
                      {"environment", fields.environment},
                      {"exception", QJsonObject{{"values", exceptions}}},
                      {"debug_meta", QJsonObject{{"images", images}}},
                      {"user", QJsonObject{{"username", "jane"}, {"ip_address", "{{auto}}"}}},
                      {"server_name", "janes-laptop"},
                      {"contexts", QJsonObject{{"os", QJsonObject{{"name", "Debian"}, {"kernel_version", "6.1.0-18-amd64"}}}}},
                      {"breadcrumbs", QJsonArray{QJsonObject{{"message", "transcript: hello"}}}},
                      {"extra", QJsonObject{{"HOME", "/home/jane"}}}};
    for (auto field = fields.extra.begin(); field != fields.extra.end(); ++field)
        event.insert(field.key(), field.value());
    return event;
}

QJsonObject onlyException(const QJsonObject& event)
{
    return event.value("exception").toObject().value("values").toArray().first().toObject();
}

QJsonArray framesOf(const QJsonObject& event)
{
    return onlyException(event).value("stacktrace").toObject().value("frames").toArray();
}

using Check = std::function<void(const QJsonObject&)>;

struct Case {
    const char* name;
    EventFields event;
    // Empty: the event must be dropped.
    Check check;
};

EventFields with(const std::function<void(EventFields&)>& change)
{
    EventFields fields;
    change(fields);
    return fields;
}

} // namespace

TEST(RestrictedCrashPayloadTest, ACrashIsRebuiltFromTheAllowListOnly)
{
    const auto rebuilt = Restricted::restrict(build(EventFields{}), kConfigured, kExecutable);
    ASSERT_TRUE(rebuilt);
    const QJsonObject expected{
        {"level", "fatal"},
        {"platform", "native"},
        {"release", "app.quillvane.mac@0.1.0+7"},
        {"dist", "7"},
        {"environment", "production"},
        {"contexts", QJsonObject{{"os", QJsonObject{{"name", "Linux"}, {"version", "6.1.0"}}}}},
        {"exception",
         QJsonObject{{"values",
                      QJsonArray{QJsonObject{
                          {"type", "SIGSEGV"},
                          {"mechanism", QJsonObject{{"type", "native"},
                                                    {"handled", false},
                                                    {"meta", QJsonObject{{"signal", QJsonObject{{"number", 11}, {"code", 1}}}}}}},
                          {"stacktrace",
                           QJsonObject{{"frames",
                                        QJsonArray{
                                            QJsonObject{{"instruction_addr", "0x100001000"}, {"in_app", true}},
                                            QJsonObject{{"function", "_ZN9quillvane15PTTController6finishEv"},
                                                        {"instruction_addr", "0x100002a10"},
                                                        {"in_app", true}},
                                            QJsonObject{{"function", "_ZN9quillvane12_GLOBAL__N_14copyEPKc"},
                                                        {"instruction_addr", "0x100003b20"},
                                                        {"in_app", true}},
                                        }},
                                       {"registers", QJsonObject()}}},
                      }}}}},
        {"debug_meta", QJsonObject{{"images", QJsonArray{QJsonObject{{"type", "elf"},
                                                                     {"debug_id", kDebugId},
                                                                     {"image_addr", "0x100000000"},
                                                                     {"code_file", "quillvane"}}}}}},
    };
    EXPECT_EQ(*rebuilt, expected);
}

// Each rule of the rebuilding, as the event that exercises it.
TEST(RestrictedCrashPayloadTest, RulesAsATableOfEvents)
{
    const Case cases[] = {
        {"a caught error reported by hand", with([](EventFields& e) { e.exceptions[0].handled = true; }), {}},
        {"no handled flag", with([](EventFields& e) { e.exceptions[0].handled = QJsonValue(); }), {}},
        {"handled given as text", with([](EventFields& e) { e.exceptions[0].handled = "false"; }), {}},
        {"no mechanism", with([](EventFields& e) { e.exceptions[0].hasMechanism = false; }), {}},
        {"no exception at all", with([](EventFields& e) { e.exceptions.clear(); }), {}},
        {"a transaction", with([](EventFields& e) { e.extra.insert("type", "transaction"); }), {}},
        {"user feedback", with([](EventFields& e) { e.extra.insert("type", "feedback"); }), {}},
        {"the first unhandled of several is used",
         with([](EventFields& e) {
             ExceptionFields caught;
             caught.handled = true;
             caught.type = "SIGABRT";
             e.exceptions.prepend(caught);
         }),
         [](const QJsonObject& event) { EXPECT_EQ(onlyException(event).value("type"), "SIGSEGV"); }},
        {"a runtime exception class is not a type we send",
         with([](EventFields& e) { e.exceptions[0].type = "std::runtime_error"; }),
         [](const QJsonObject& event) { EXPECT_EQ(onlyException(event).value("type"), "NativeCrash"); }},
        {"allowed types pass as they are", with([](EventFields& e) { e.exceptions[0].type = "EXC_BAD_ACCESS"; }),
         [](const QJsonObject& event) { EXPECT_EQ(onlyException(event).value("type"), "EXC_BAD_ACCESS"); }},
        {"signal without a numeric number", with([](EventFields& e) { e.exceptions[0].signal = {{"number", "11"}, {"code", 1}}; }),
         [](const QJsonObject& event) { EXPECT_FALSE(onlyException(event).value("mechanism").toObject().contains("meta")); }},
        {"signal without a code", with([](EventFields& e) { e.exceptions[0].signal = {{"number", 6}, {"name", "SIGABRT"}}; }),
         [](const QJsonObject& event) {
             EXPECT_EQ(onlyException(event).value("mechanism").toObject().value("meta").toObject(),
                       (QJsonObject{{"signal", QJsonObject{{"number", 6}}}}));
         }},
        {"a release in the release format gives its build as distribution",
         with([](EventFields& e) { e.release = "app.quillvane.mac@1.2.3+45"; }),
         [](const QJsonObject& event) {
             EXPECT_EQ(event.value("release"), "app.quillvane.mac@1.2.3+45");
             EXPECT_EQ(event.value("dist"), "45");
         }},
        {"a single version number does not match the release format",
         with([](EventFields& e) { e.release = "app.quillvane.mac@1+45"; }),
         [](const QJsonObject& event) {
             EXPECT_EQ(event.value("release"), kConfigured.release);
             EXPECT_EQ(event.value("dist"), kConfigured.build);
         }},
        {"another product's release", with([](EventFields& e) { e.release = "org.example@1.2.3+45"; }),
         [](const QJsonObject& event) { EXPECT_EQ(event.value("release"), kConfigured.release); }},
        {"an unknown environment", with([](EventFields& e) { e.environment = "janes-staging"; }),
         [](const QJsonObject& event) { EXPECT_EQ(event.value("environment"), "test"); }},
        {"a known environment", with([](EventFields& e) { e.environment = "development"; }),
         [](const QJsonObject& event) { EXPECT_EQ(event.value("environment"), "development"); }},
        {"frames outside the image keep only an own name",
         with([](EventFields& e) {
             e.exceptions[0].frames = {{"_ZN9quillvane4miscEv", "0x7f0000001000"}, {"", "0x7f0000002000"},
                                       {"_ZN9quillvane4lastEv", "0x55d0c0100000"}};
         }),
         [](const QJsonObject& event) {
             EXPECT_EQ(framesOf(event), (QJsonArray{QJsonObject{{"function", "_ZN9quillvane4miscEv"}, {"in_app", true}},
                                                    QJsonObject{{"function", "_ZN9quillvane4lastEv"}, {"in_app", true}}}));
         }},
        {"frames not marked in-app are never sent",
         with([](EventFields& e) {
             e.exceptions[0].frames = {{"_ZN9quillvane1aEv", "0x55d0c0000100", QJsonValue()},
                                       {"_ZN9quillvane1bEv", "0x55d0c0000200", "true"},
                                       {"_ZN9quillvane1cEv", "0x55d0c0000300", false}};
         }),
         [](const QJsonObject& event) {
             EXPECT_FALSE(onlyException(event).contains("stacktrace"));
             EXPECT_FALSE(event.contains("debug_meta"));
         }},
        {"addresses that are not addresses",
         with([](EventFields& e) {
             e.exceptions[0].frames = {{"", "55d0c0000100"}, {"", "0x"}, {"", "0x55d0c000010g"},
                                       {"", "0x0000055d0c0000100000"}, {"", "0X55D0C0000100"}, {"", "0x55D0C0000100"}};
         }),
         [](const QJsonObject& event) {
             EXPECT_EQ(framesOf(event), (QJsonArray{QJsonObject{{"instruction_addr", "0x100000100"}, {"in_app", true}}}));
         }},
        {"two images claim to be the executable",
         with([](EventFields& e) { e.images.append(ImageFields{}); }),
         [](const QJsonObject& event) {
             for (const QJsonValue& frame : framesOf(event))
                 EXPECT_FALSE(frame.toObject().contains("instruction_addr"));
             EXPECT_FALSE(event.contains("debug_meta"));
         }},
        {"no image is the executable",
         with([](EventFields& e) { e.images[0].codeFile = "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6"; }),
         [](const QJsonObject& event) {
             EXPECT_EQ(framesOf(event).size(), 2);
             EXPECT_FALSE(event.contains("debug_meta"));
         }},
        {"a relative code file never matches", with([](EventFields& e) { e.images[0].codeFile = "bin/quillvane"; }),
         [](const QJsonObject& event) { EXPECT_FALSE(event.contains("debug_meta")); }},
        {"the same path written another way",
         with([](EventFields& e) { e.images[0].codeFile = "/opt/Jane Doe/quillvane/lib/../bin//quillvane"; }),
         [](const QJsonObject& event) { EXPECT_TRUE(event.contains("debug_meta")); }},
        {"a debug id that is not a uuid", with([](EventFields& e) { e.images[0].debugId = "fc78cb5341f54dae06ad1110c37d7836e685dce3"; }),
         [](const QJsonObject& event) { EXPECT_FALSE(event.contains("debug_meta")); }},
        {"an image of no size", with([](EventFields& e) { e.images[0].size = 0; }),
         [](const QJsonObject& event) { EXPECT_FALSE(event.contains("debug_meta")); }},
        {"an image of another kind", with([](EventFields& e) { e.images[0].type = "macho"; }),
         [](const QJsonObject& event) { EXPECT_FALSE(event.contains("debug_meta")); }},
        {"offsets too large to rebase",
         with([](EventFields& e) {
             e.images[0].address = "0x0";
             e.images[0].size = 18446744073709551615.0;
             e.exceptions[0].frames = {{"", "0xffffffff00000001"}, {"", "0x1000"}};
         }),
         [](const QJsonObject& event) {
             EXPECT_EQ(framesOf(event), (QJsonArray{QJsonObject{{"instruction_addr", "0x100001000"}, {"in_app", true}}}));
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QJsonObject event = build(testCase.event);
        const auto rebuilt = Restricted::restrict(event, kConfigured, kExecutable);
        if (!testCase.check) {
            EXPECT_FALSE(rebuilt);
            continue;
        }
        ASSERT_TRUE(rebuilt);
        testCase.check(*rebuilt);
        // Whatever the case, nothing beyond the allow-list leaves.
        for (const QString& key : rebuilt->keys())
            EXPECT_TRUE(QStringList({"level", "platform", "release", "dist", "environment", "contexts", "exception",
                                     "debug_meta"}).contains(key)) << key.toStdString();
        const QByteArray sent = QJsonDocument(*rebuilt).toJson();
        for (const char* secret : {"jane", "Jane", "/home", "/opt", "fault_address", "rip", "breadcrumbs", "transcript",
                                   "mach_exception", "0x55d0c0", "kernel_version", "Debian"})
            EXPECT_FALSE(sent.contains(secret)) << secret;
    }
}

TEST(RestrictedCrashPayloadTest, TheLast40FramesHoldTheCrashSite)
{
    EventFields fields;
    fields.exceptions[0].frames.clear();
    for (int index = 0; index < 120; ++index)
        fields.exceptions[0].frames.append({"", QStringLiteral("0x%1").arg(0x55d0c0000000 + index, 0, 16)});
    const auto rebuilt = Restricted::restrict(build(fields), kConfigured, kExecutable);
    ASSERT_TRUE(rebuilt);
    const QJsonArray frames = framesOf(*rebuilt);
    ASSERT_EQ(frames.size(), Restricted::keptFrames);
    EXPECT_EQ(frames.first().toObject().value("instruction_addr"), "0x100000050");
    EXPECT_EQ(frames.last().toObject().value("instruction_addr"), "0x100000077");
}

TEST(RestrictedCrashPayloadTest, OnlyOwnMangledNamesAreSent)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"_ZN9quillvane13PTTController6finishEv", "_ZN9quillvane13PTTController6finishEv"},
        {"_ZNK9quillvane12UsageTelemetry7isReadyEv", "_ZNK9quillvane12UsageTelemetry7isReadyEv"},
        {"_ZZN9quillvane4mainEvENKUlvE_clEv", "_ZZN9quillvane4mainEvENKUlvE_clEv"},
        {"_ZN9quillvane4copyEPKc.cold", "_ZN9quillvane4copyEPKc.cold"},
        {"_ZN9quillvane4copyEv(int, char)", "_ZN9quillvane4copyEv"},
        {"quillvane::PTTController::finish()", std::nullopt},
        {"closure #1 in quillvane::PTTController::finish()", std::nullopt},
        {"-[NSApplication run]", std::nullopt},
        {"_ZN2Qt7connectEv", std::nullopt},
        {"main", std::nullopt},
        {"_ZN9quillvane4copyIiEEvT_<int>", std::nullopt},
        {"_ZN9quillvane" + QString(243, 'a'), "_ZN9quillvane" + QString(243, 'a')},
        {"_ZN9quillvane" + QString(244, 'a'), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.left(80).toStdString());
        EXPECT_EQ(Restricted::sanitisedFunctionName(name), expected);
    }
}

TEST(RestrictedCrashPayloadTest, AClosedGateDropsEverything)
{
    CrashReportConsentGate gate;
    const QJsonObject event = build(EventFields{});
    EXPECT_FALSE(Restricted::beforeSend(event, gate, kConfigured, kExecutable));
    gate.setAllowed(true);
    EXPECT_TRUE(Restricted::beforeSend(event, gate, kConfigured, kExecutable));
    gate.setAllowed(false);
    EXPECT_FALSE(Restricted::beforeSend(event, gate, kConfigured, kExecutable));
}
