#include "core/Localization.h"
#include "ui/PermissionsHelp.h"

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

// The key's help gives the lines that bind the key in the session's own desktop, with the
// real path of the program: held where the compositor runs a command on release too,
// toggled where shortcuts fire on press only; X11 needs none.
TEST(PermissionsHelpTest, TheKeysHelpBindsTheKeyInTheDesktopAtHand)
{
    struct Case {
        DesktopSession session;
        std::vector<QString> lines;
    };
    const QString program = QStringLiteral("/opt/quillvane/bin/quillvane");
    const std::vector<Case> cases{
        {{true, Desktop::sway},
         {QStringLiteral("bindsym --no-repeat F9 exec /opt/quillvane/bin/quillvane --push-to-talk press"),
          QStringLiteral("bindsym --release F9 exec /opt/quillvane/bin/quillvane --push-to-talk release")}},
        {{true, Desktop::hyprland},
         {QStringLiteral("bind = , F9, exec, /opt/quillvane/bin/quillvane --push-to-talk press"),
          QStringLiteral("bindr = , F9, exec, /opt/quillvane/bin/quillvane --push-to-talk release")}},
        {{true, Desktop::river},
         {QStringLiteral("riverctl map normal None F9 spawn '/opt/quillvane/bin/quillvane --push-to-talk press'"),
          QStringLiteral("riverctl map -release normal None F9 spawn '/opt/quillvane/bin/quillvane --push-to-talk release'")}},
        {{true, Desktop::labwc},
         {QStringLiteral("<action name=\"Execute\" command=\"/opt/quillvane/bin/quillvane --push-to-talk toggle\" />")}},
        {{true, Desktop::gnome}, {QStringLiteral("Custom Shortcuts"), QStringLiteral("/opt/quillvane/bin/quillvane --push-to-talk toggle")}},
        {{true, Desktop::kde}, {QStringLiteral("Global Shortcut"), QStringLiteral("/opt/quillvane/bin/quillvane --push-to-talk toggle")}},
        {{true, Desktop::other}, {QStringLiteral("/opt/quillvane/bin/quillvane --push-to-talk toggle")}},
    };
    for (const Case& c : cases) {
        PermissionsHelp help(QStringLiteral("F9"), c.session, program);
        help.open(PrivacySettings::Pane::inputMonitoring);
        const QStringList body = help.body().split(QLatin1Char('\n'));
        for (const QString& line : c.lines)
            EXPECT_TRUE(body.contains(line) || help.body().contains(line))
                << int(c.session.desktop) << ": " << qPrintable(line) << " not in\n" << qPrintable(help.body());
    }
    PermissionsHelp x11(QStringLiteral("F9"), {false, Desktop::other}, program);
    x11.open(PrivacySettings::Pane::inputMonitoring);
    EXPECT_EQ(x11.body(), localized("onboarding.help_key").arg(QStringLiteral("F9")));
}

} // namespace
