#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

namespace quillvane::testing {

// GNOME's compositor, mutter, headless with one virtual monitor, for tests of clients on
// a GNOME Wayland desktop. A test starts it when it needs it (tools/with-test-services.sh
// does not, to keep the other runs short); it joins the tests' session bus, where it
// serves its own D-Bus interfaces, so only one may run at a time (RESOURCE_LOCK mutter).
class MutterTestSession {
public:
    // Why no test can start one, for GTEST_SKIP; empty when they can.
    static QString unavailableReason();

    // Starts mutter and puts a keyboard on its seat (a remote desktop session's, kept
    // open until the end): without a keyboard no window is ever active, and GTK shows no
    // focused field. failure() says why when it did not start.
    MutterTestSession();
    ~MutterTestSession();
    MutterTestSession(const MutterTestSession&) = delete;
    MutterTestSession& operator=(const MutterTestSession&) = delete;

    QString failure() const { return m_failure; }
    // The compositor's socket, an absolute path.
    QString display() const;
    // A GNOME Wayland desktop's environment for a client of this compositor.
    QProcessEnvironment clientEnvironment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // From starting mutter to its socket and its D-Bus interfaces being there.
    std::chrono::nanoseconds startupTime() const { return m_startupTime; }

private:
    bool awaitStarted();
    bool holdKeyboard();
    void fail(const QString& why);

    QTemporaryDir m_runtime;
    QProcess m_mutter;
    QString m_remoteDesktopSession;
    QString m_failure;
    std::chrono::nanoseconds m_startupTime{};
};

} // namespace quillvane::testing
