#include "core/Localization.h"
#include "platform/linux/autostart/XdgAutostartEntry.h"
#include "tests/support/QStringPrinter.h"
#include "ui/StartAtLogin.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

QString contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
}

class XdgAutostartEntryTest : public ::testing::Test {
protected:
    QString folder() const { return m_home.filePath(QStringLiteral("config/autostart")); }

    QTemporaryDir m_home;
    XdgAutostartEntry m_entry{folder(), QStringLiteral("app.quillvane.Quillvane.desktop"),
                              QStringLiteral("/opt/Quillvane Apps/quillvane"), {QStringLiteral("--autostart")}};
};

} // namespace

// The Exec line as desktops parse it: reserved characters quote
// an argument, and inside quotes ", `, $ and \ are escaped; a % is always doubled.
TEST(XdgAutostartExecLineTest, QuotesReservedCharacters)
{
    const struct {
        QString executable;
        QStringList arguments;
        QString line;
    } cases[] = {
        {"/usr/bin/quillvane", {"--autostart"}, "/usr/bin/quillvane --autostart"},
        {"/home/ann/My Apps/quillvane", {"--autostart"}, R"("/home/ann/My Apps/quillvane" --autostart)"},
        {R"(/home/ann/a"b$c`d\e/quillvane)", {}, R"("/home/ann/a\"b\$c\`d\\e/quillvane")"},
        {"/home/ann/100%/quillvane", {}, "/home/ann/100%%/quillvane"},
        {"/home/ann/50% off/quillvane", {}, R"("/home/ann/50%% off/quillvane")"},
        {"/usr/bin/quillvane", {""}, R"(/usr/bin/quillvane "")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgAutostartEntry::execLine(c.executable, c.arguments), c.line) << c.executable.toStdString();
}

TEST_F(XdgAutostartEntryTest, AnEntryIsWrittenReadAndRemoved)
{
    EXPECT_FALSE(m_entry.isRegistered());
    ASSERT_TRUE(m_entry.setRegistered(true));
    EXPECT_TRUE(m_entry.isRegistered());
    const QString text = contentsOf(m_entry.path());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/Quillvane Apps/quillvane\" --autostart\n")));

    // Twice is once; removing an entry that is gone is no failure.
    ASSERT_TRUE(m_entry.setRegistered(true));
    ASSERT_TRUE(m_entry.setRegistered(false));
    EXPECT_FALSE(QFile::exists(m_entry.path()));
    EXPECT_FALSE(m_entry.isRegistered());
    EXPECT_TRUE(m_entry.setRegistered(false));
}

// Desktops switch an entry off without removing it.
TEST_F(XdgAutostartEntryTest, AnEntrySwitchedOffByTheDesktopReadsOff)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const struct {
        QByteArray text;
        bool isOn;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=quillvane\n", true},
        {"[Desktop Entry]\nHidden=true\nExec=quillvane\n", false},
        {"[Desktop Entry]\nExec=quillvane\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=quillvane\n[Desktop Action x]\nHidden=true\n", true},
        {"", true},
    };
    for (const auto& c : cases) {
        write(m_entry.path(), c.text);
        EXPECT_EQ(m_entry.isRegistered(), c.isOn) << c.text.toStdString();
    }
}

// The settings' switch reads the entry afresh, so one removed by hand reads off; a
// folder that cannot be written says why and leaves the switch as the entry is.
TEST_F(XdgAutostartEntryTest, TheSwitchFollowsTheEntryAndSaysWhyItCannotChange)
{
    StartAtLogin switchRow(m_entry);
    QSignalSpy changes(&switchRow, &StartAtLogin::changed);
    EXPECT_FALSE(switchRow.isOn());
    switchRow.setOn(true);
    EXPECT_TRUE(switchRow.isOn());
    EXPECT_TRUE(QFile::exists(m_entry.path()));
    EXPECT_EQ(changes.size(), 1);

    ASSERT_TRUE(QFile::remove(m_entry.path()));
    switchRow.refresh();
    EXPECT_FALSE(switchRow.isOn());

    // A folder where the entry belongs cannot be written over, even by root.
    ASSERT_TRUE(QDir().mkpath(m_entry.path()));
    switchRow.setOn(true);
    EXPECT_FALSE(switchRow.isOn());
    EXPECT_TRUE(switchRow.problem().startsWith(localized("settings.login_start_failed").section(QLatin1Char('%'), 0, 0)))
        << switchRow.problem().toStdString();
    ASSERT_TRUE(QDir(m_entry.path()).removeRecursively());
    switchRow.setOn(true);
    EXPECT_TRUE(switchRow.isOn());
    EXPECT_TRUE(switchRow.problem().isEmpty());
}
