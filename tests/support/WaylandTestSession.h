#pragma once

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillvane::testing {

// The headless sway of tools/with-test-services.sh (tools/wayland-test-session.sh), for
// tests of clients under a real Wayland compositor.
namespace wayland {

// Why the tests cannot use the session, for GTEST_SKIP; empty when they can.
QString unavailableReason();
// The compositor's socket, an absolute path.
QString display();
// A Wayland desktop's environment for a client of the session: its display and sway's
// socket, no X display, the session type and desktop a login manager would set.
QProcessEnvironment clientEnvironment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

// Runs a sway command (`swaymsg COMMAND`); true when sway carried it out.
bool swayCommand(const QString& command);
// sway's tree of outputs, workspaces and windows (`swaymsg -t get_tree`); empty on failure.
QJsonObject tree();

struct Window {
    qint64 pid = 0;
    QString appId;
    QString title;
};
// The window that has the keyboard focus, as sway sees it.
std::optional<Window> focusedWindow();

// Binds key (a sway key name such as F9) so that sway runs command as the tests' user on
// the key's press and, when releaseCommand is not empty, on its release.
bool bindKey(const QString& key, const QStringList& pressCommand, const QStringList& releaseCommand = {});
bool unbindKey(const QString& key);
// Presses key on the session's virtual keyboard, holds it for holdMs and lets it go, as
// one person's press (`wtype -P KEY -s MS -p KEY`); true when wtype could.
bool holdKey(const QString& key, int holdMs);

} // namespace wayland
} // namespace quillvane::testing
