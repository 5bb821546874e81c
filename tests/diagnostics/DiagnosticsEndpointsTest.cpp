#include "diagnostics/DiagnosticsEndpoints.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

// A self-signed authority made with the openssl tool, as the test server makes its own.
bool makeAuthority(const QString& path)
{
    return QProcess::execute(QStringLiteral("openssl"),
                             {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                              "-keyout", path + ".key", "-out", path, "-days", "1", "-subj", "/CN=test"}) == 0;
}

void writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

} // namespace

// The test file may point diagnostics only at this machine, over https, with a test
// authority trusted for those endpoints alone.
TEST(DiagnosticsEndpointsTest, TestFileTakesOnlyLoopbackHttpsWithAnAuthority)
{
    QTemporaryDir directory;
    ASSERT_TRUE(makeAuthority(directory.filePath(QStringLiteral("ca.pem"))));
    const DiagnosticsEndpoints build{{QUrl("https://usage.quillvane.app"), {}}, {QUrl("https://crash.quillvane.app"), {}},
                                     "1"};
    const QString path = directory.filePath(QStringLiteral("TestEndpoints.json"));
    struct Case {
        const char* name;
        QJsonObject file;
        bool accepted;
    };
    const QJsonObject good{{"usage", "https://127.0.0.1:4431"}, {"crash", "https://localhost:4432"},
                           {"certificateAuthority", "ca.pem"}};
    auto changed = [&](const char* key, const QJsonValue& value) {
        QJsonObject object = good;
        object.insert(QLatin1String(key), value);
        return object;
    };
    const Case cases[] = {
        {"loopback", good, true},
        {"ipv6 loopback", changed("usage", "https://[::1]:4431"), true},
        {"absolute authority path", changed("certificateAuthority", directory.filePath("ca.pem")), true},
        {"another host", changed("crash", "https://crash.example.com"), false},
        {"a host that only starts like loopback", changed("crash", "https://127.0.0.1.example.com"), false},
        {"plain http", changed("usage", "http://127.0.0.1:4431"), false},
        {"a path", changed("usage", "https://127.0.0.1:4431/v3"), false},
        {"credentials", changed("usage", "https://user:pw@127.0.0.1:4431"), false},
        {"no authority", changed("certificateAuthority", QJsonValue()), false},
        {"an authority that is not a certificate", changed("certificateAuthority", "TestEndpoints.json"), false},
        {"a missing authority", changed("certificateAuthority", "missing.pem"), false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeJson(path, testCase.file);
        const auto endpoints = DiagnosticsEndpoints::fromTestFile(path, build);
        ASSERT_EQ(endpoints.has_value(), testCase.accepted);
        if (!endpoints)
            continue;
        EXPECT_EQ(endpoints->usage.trustedAuthorities.size(), 1);
        EXPECT_EQ(endpoints->crash.trustedAuthorities, endpoints->usage.trustedAuthorities);
        EXPECT_EQ(endpoints->crashProject, "1");
    }
    EXPECT_FALSE(DiagnosticsEndpoints::fromTestFile(directory.filePath(QStringLiteral("absent.json")), build));
}
