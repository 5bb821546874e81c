#include "updates/AppUpdater.h"

#include "core/Bundle.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

// The framework as the updater sees it: its can-check flag and what was asked of it.
class FakeFramework : public UpdaterFramework {
public:
    explicit FakeFramework(SoftwareUpdaterDelegate& delegate) : delegate(delegate) {}
    void startUpdater() override { ++starts; }
    bool canCheckForUpdates() const override { return canCheck; }
    void observeCanCheckForUpdates(std::function<void(bool)> observer) override
    {
        this->observer = std::move(observer);
        this->observer(canCheck);
    }
    void checkForUpdates() override { ++checks; }
    void installOnQuit() override { ++installsOnQuit; }
    void abandonInstallation() override { ++abandoned; }
    QObject* windowModel() override { return nullptr; }

    void setCanCheck(bool value)
    {
        canCheck = value;
        observer(value);
    }

    SoftwareUpdaterDelegate& delegate;
    std::function<void(bool)> observer;
    bool canCheck = true;
    int starts = 0, checks = 0, installsOnQuit = 0, abandoned = 0;
};

AppUpdateConfiguration configured()
{
    AppUpdateConfiguration configuration;
    configuration.isEnabled = true;
    configuration.feedURL = QUrl(QStringLiteral("https://updates.quillvane.app/linux/feed.json"));
    configuration.publicKey = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    return configuration;
}

class AppUpdaterTest : public testing::Test {
protected:
    std::unique_ptr<AppUpdater> make(AppUpdateConfiguration configuration = configured(), bool primary = true)
    {
        return std::make_unique<AppUpdater>(
            configuration, primary, [this] { return unresolved; }, [this] { ++prepared; }, [this] { ++canceled; },
            [this](SoftwareUpdaterDelegate& delegate) {
                auto made = std::make_unique<FakeFramework>(delegate);
                framework = made.get();
                return made;
            });
    }

    // The framework reaches the relaunch; returns whether it was postponed.
    bool askRelaunch(AppUpdater& updater)
    {
        updater.willInstallUpdate();
        return updater.shouldPostponeRelaunch([this] { ++resumed; });
    }

    bool unresolved = false;
    int prepared = 0;
    int canceled = 0;
    int resumed = 0;
    FakeFramework* framework = nullptr;
};

} // namespace

TEST_F(AppUpdaterTest, InactiveUnlessConfiguredPrimaryAndStarted)
{
    auto secondary = make(configured(), false);
    secondary->start();
    secondary->checkForUpdates();
    EXPECT_EQ(framework, nullptr);
    EXPECT_FALSE(secondary->canCheckForUpdates());

    AppUpdateConfiguration off = configured();
    off.isEnabled = false;
    auto disabled = make(off);
    disabled->start();
    EXPECT_EQ(framework, nullptr);
    EXPECT_FALSE(disabled->canCheckForUpdates());

    auto updater = make();
    EXPECT_FALSE(updater->canCheckForUpdates()) << "nothing before start";
    updater->start();
    updater->start();
    ASSERT_NE(framework, nullptr);
    EXPECT_EQ(framework->starts, 1);
    EXPECT_TRUE(updater->canCheckForUpdates());
    framework->setCanCheck(false);
    EXPECT_FALSE(updater->canCheckForUpdates());
}

TEST_F(AppUpdaterTest, ChecksRunOnlyWhenAskedAndNoWorkIsUnresolved)
{
    auto updater = make();
    updater->start();
    EXPECT_FALSE(updater->mayPerformUpdateCheck(false)) << "scheduled checks are always refused";
    EXPECT_TRUE(updater->mayPerformUpdateCheck(true));

    unresolved = true;
    const auto refused = updater->mayPerformUpdateCheck(true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), UpdateError::checkRefused);
    updater->checkForUpdates();
    EXPECT_EQ(framework->checks, 0);
    EXPECT_TRUE(updater->isShowingUnresolvedWorkAlert());
    updater->acknowledgeUnresolvedWorkAlert();

    unresolved = false;
    updater->checkForUpdates();
    EXPECT_EQ(framework->checks, 1);
    framework->setCanCheck(false);
    updater->checkForUpdates();
    EXPECT_EQ(framework->checks, 1) << "the framework cannot check now";
    EXPECT_FALSE(updater->isShowingUnresolvedWorkAlert());
}

// The relaunch over a running capture waits with the alert; the command resumes it
// only once the work is done, preparing the installation exactly once.
TEST_F(AppUpdaterTest, RelaunchOverUnresolvedWorkIsPostponedUntilTheCommandWithNoWork)
{
    auto updater = make();
    updater->start();
    framework->setCanCheck(false);
    unresolved = true;
    EXPECT_TRUE(askRelaunch(*updater));
    EXPECT_TRUE(updater->installationRequested());
    EXPECT_TRUE(updater->hasPendingInstall());
    EXPECT_TRUE(updater->canCheckForUpdates()) << "the command resumes the installation";
    EXPECT_TRUE(updater->isShowingUnresolvedWorkAlert());
    EXPECT_EQ(prepared, 0);
    updater->acknowledgeUnresolvedWorkAlert();

    updater->checkForUpdates();
    EXPECT_TRUE(updater->isShowingUnresolvedWorkAlert()) << "still working: the alert again";
    EXPECT_EQ(resumed, 0);
    updater->acknowledgeUnresolvedWorkAlert();

    unresolved = false;
    updater->checkForUpdates();
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(prepared, 1);
    EXPECT_FALSE(updater->hasPendingInstall());
    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_EQ(framework->checks, 0) << "resuming is not a new check";
    EXPECT_TRUE(updater->shouldAllowTermination());
    EXPECT_EQ(prepared, 1) << "prepared at most once per installation";
}

TEST_F(AppUpdaterTest, RelaunchWithNoWorkPreparesAndGoesAhead)
{
    auto updater = make();
    updater->start();
    EXPECT_FALSE(askRelaunch(*updater));
    EXPECT_EQ(prepared, 1);
    EXPECT_TRUE(updater->isPreparingForInstallation());
    updater->willRelaunchApplication();
    EXPECT_TRUE(updater->shouldAllowTermination());
    EXPECT_EQ(prepared, 1);
}

// The quit table: no installation requested always quits; a requested one refuses with
// the alert while work is unresolved, else prepares and lets the quit install it.
TEST_F(AppUpdaterTest, QuitsDuringAnInstallation)
{
    auto updater = make();
    updater->start();
    unresolved = true;
    EXPECT_TRUE(updater->shouldAllowTermination()) << "nothing requested";
    EXPECT_FALSE(updater->isShowingUnresolvedWorkAlert());

    EXPECT_TRUE(askRelaunch(*updater));
    updater->acknowledgeUnresolvedWorkAlert();
    EXPECT_FALSE(updater->shouldAllowTermination());
    EXPECT_TRUE(updater->isShowingUnresolvedWorkAlert());
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(framework->installsOnQuit, 0);

    unresolved = false;
    EXPECT_TRUE(updater->shouldAllowTermination());
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(framework->installsOnQuit, 1);

    updater->systemWillTerminate();
    EXPECT_EQ(framework->abandoned, 1);
}

TEST_F(AppUpdaterTest, AnAbortDropsTheContinuationAndLetsCapturesStartAgain)
{
    auto updater = make();
    updater->start();
    unresolved = true;
    framework->setCanCheck(false);
    EXPECT_TRUE(askRelaunch(*updater));
    framework->canCheck = true;
    updater->didAbort(UpdateError::downloadFailed);
    EXPECT_FALSE(updater->hasPendingInstall());
    EXPECT_FALSE(updater->installationRequested());
    EXPECT_FALSE(updater->isPreparingForInstallation());
    EXPECT_EQ(canceled, 1);
    EXPECT_TRUE(updater->canCheckForUpdates());

    unresolved = false;
    EXPECT_FALSE(askRelaunch(*updater));
    updater->didAbort(UpdateError::canceled);
    EXPECT_EQ(canceled, 2);
    EXPECT_EQ(resumed, 0);
    EXPECT_TRUE(updater->shouldAllowTermination());
}

namespace {

AppUpdateConfiguration readConfiguration(const QJsonObject& info)
{
    QTemporaryDir directory;
    QFile file(directory.filePath(QStringLiteral("Info.json")));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QJsonDocument(info).toJson());
    file.close();
    return AppUpdateConfiguration::fromBundle(Bundle(file.fileName(), {}));
}

} // namespace

TEST(AppUpdateConfigurationTest, InfoValuesByTheRules)
{
    const QString key = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    const QJsonObject good{{"QuillvaneUpdatesEnabled", "YES"},
                           {"QuillvaneUpdateFeedURL", "https://updates.quillvane.app/linux/feed.json"},
                           {"QuillvaneUpdatePublicKey", key}};
    const auto with = [&](const char* name, const QJsonValue& value) {
        QJsonObject info = good;
        if (value.isUndefined())
            info.remove(QLatin1String(name));
        else
            info.insert(QLatin1String(name), value);
        return info;
    };
    struct Case {
        const char* name;
        QJsonObject info;
        bool configured;
    };
    const Case cases[] = {
        {"all set", good, true},
        {"yes in lower case", with("QuillvaneUpdatesEnabled", "yes"), true},
        {"Yes", with("QuillvaneUpdatesEnabled", "Yes"), true},
        {"NO", with("QuillvaneUpdatesEnabled", "NO"), false},
        {"empty switch", with("QuillvaneUpdatesEnabled", ""), false},
        {"Boolean true", with("QuillvaneUpdatesEnabled", true), false},
        {"number", with("QuillvaneUpdatesEnabled", 1), false},
        {"no switch", with("QuillvaneUpdatesEnabled", QJsonValue()), false},
        {"spaces around the address", with("QuillvaneUpdateFeedURL", "  https://updates.quillvane.app/f.json \n"), true},
        {"http", with("QuillvaneUpdateFeedURL", "http://updates.quillvane.app/f.json"), false},
        {"user name", with("QuillvaneUpdateFeedURL", "https://ann@updates.quillvane.app/f.json"), false},
        {"password", with("QuillvaneUpdateFeedURL", "https://:secret@updates.quillvane.app/f.json"), false},
        {"empty host", with("QuillvaneUpdateFeedURL", "https:///f.json"), false},
        {"not an address", with("QuillvaneUpdateFeedURL", "feed"), false},
        {"key inside spaces", with("QuillvaneUpdatePublicKey", " " + key + "\n"), true},
        {"31-byte key", with("QuillvaneUpdatePublicKey", QString::fromLatin1(QByteArray(31, 'k').toBase64())), false},
        {"33-byte key", with("QuillvaneUpdatePublicKey", QString::fromLatin1(QByteArray(33, 'k').toBase64())), false},
        {"not Base64", with("QuillvaneUpdatePublicKey", "not*base64*at*all*but*forty*four*characters!"), false},
        {"key without padding", with("QuillvaneUpdatePublicKey", key.chopped(1)), false},
        {"no key", with("QuillvaneUpdatePublicKey", QJsonValue()), false},
        {"nothing at all", QJsonObject(), false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(readConfiguration(testCase.info).isConfigured(), testCase.configured);
    }
    const AppUpdateConfiguration read = readConfiguration(with("QuillvaneUpdatePublicKey", " " + key + "\n"));
    EXPECT_EQ(read.publicKey, key) << "the trimmed text is kept";
    EXPECT_EQ(read.publicKeyBytes().size(), 32);
    EXPECT_FALSE(AppUpdateConfiguration::fromBundle(Bundle(QStringLiteral("/nonexistent/Info.json"), {})).isConfigured());
}
