#pragma once

#include "tests/support/AccessibilityDriver.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

namespace quillvane::testing {

class MutterTestSession;

// The built application with data and settings folders of its own, and a person
// dictating with it: the key through the X server, speech through the audio server's
// virtual microphone, the window read and pressed over the accessibility bus. It uses
// the audio server PULSE_SERVER names, as the tools the test runs do.
class DictatingApplication {
public:
    // What the application starts with.
    struct Profile {
        // The fixture model says its sentence whatever it hears; a damaged one is a file
        // of the model's name that no loader takes.
        enum class Model { fixture, none, damaged };
        Model model = Model::fixture;
        // The push-to-talk key switched on and the first-run screen behind it; else the
        // profile a new user starts with.
        bool isSetUp = true;
        // A client of the test services' headless sway (a Wayland session with no X
        // display), with a runtime folder of its own; else of the X server.
        bool isUnderWayland = false;
        // With isUnderWayland: a client of this mutter, on GNOME, instead of sway.
        const MutterTestSession* gnome = nullptr;
        // Another model our model writer made, in place of the fixture; empty for the fixture.
        QString modelFile;
    };

    // What the fixture model hears and says.
    static QString sentence() { return QStringLiteral("The quick brown fox jumps over the lazy dog."); }

    DictatingApplication();
    ~DictatingApplication();
    DictatingApplication(const DictatingApplication&) = delete;
    DictatingApplication& operator=(const DictatingApplication&) = delete;

    // Starts it and waits until its window says it is ready for the profile: a set-up
    // profile's key line (listening, or why a press cannot dictate), a new user's
    // first-run screen (ASSERT inside: check with ASSERT_NO_FATAL_FAILURE).
    void start(Profile profile);
    void start() { start(Profile {}); }
    // Holds the key while the microphone hears the sentence, until the window shows the
    // partial text, then lets it go (ASSERT inside). feed: the sink whose monitor is the
    // microphone spoken into; partial: what the model makes of it while the key is down.
    void dictateTheSentence(const QString& feed = QStringLiteral("quillvane_mic_feed"),
                            const QString& partial = sentence());
    // The sentence into a microphone, until it is spoken.
    void speakTheSentence(const QString& feed = QStringLiteral("quillvane_mic_feed")) const;
    // Keys through the X server, as xdotool names them; holdTheKey and releaseTheKey are
    // the push-to-talk key's edges.
    static bool xdotool(const QStringList& arguments);
    static bool holdTheKey();
    static bool releaseTheKey();

    qint64 processID() const { return m_process.processId(); }
    // The settings as the application last saved them.
    QByteArray savedSettings() const;
    // Its runtime folder, where a command for it is delivered (empty: the session's).
    QString runtimeFolder() const { return m_runtime; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    const AccessibilityDriver& driver() const { return m_driver; }

    bool shows(const char* key) const;
    bool showsText(const QString& text) const;
    // The text of the window's showing element of that accessibility label.
    std::optional<QString> textLabelled(const char* key) const;
    bool pressButton(const char* key) const;
    // The showing element of that role and name, pressed.
    bool press(const QString& role, const QString& name) const;
    // What the window shows, for failure messages.
    std::string screen() const;
    // The capsule's window, shown over the other applications with that state's title.
    static bool capsuleShows(const char* titleKey);

private:
    std::optional<AccessibilityDriver::Element> window() const;
    QStringList shownNames() const;

    QTemporaryDir m_home;
    QString m_speech;
    QString m_runtime;
    AccessibilityDriver m_driver;
    QProcess m_process;
};

// Waits with patience for the shared machine: the engine, the bus and the X server
// answer in their own time.
bool waitPatiently(const std::function<bool()>& condition);

} // namespace quillvane::testing
