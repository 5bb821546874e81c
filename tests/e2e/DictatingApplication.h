#pragma once

#include "tests/support/AccessibilityDriver.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

namespace quillvane::testing {

// The built application with data and settings folders of its own (the fixture model,
// which says its sentence whatever it hears, as the speech model, the push-to-talk key
// switched on and the first-run screen behind it), and a person dictating with it: the
// key through the X server, speech through the audio server's virtual microphone, the
// window read and pressed over the accessibility bus.
class DictatingApplication {
public:
    // What the fixture model hears and says.
    static QString sentence() { return QStringLiteral("The quick brown fox jumps over the lazy dog."); }

    DictatingApplication();
    ~DictatingApplication();
    DictatingApplication(const DictatingApplication&) = delete;
    DictatingApplication& operator=(const DictatingApplication&) = delete;

    // Starts it and waits until its window says the model is loaded and the key is
    // listened to (ASSERT inside: check with ASSERT_NO_FATAL_FAILURE).
    void start();
    // Holds the key while the microphone hears the sentence, until the window shows the
    // partial text, then lets it go (ASSERT inside).
    void dictateTheSentence();
    // The push-to-talk key alone, through the X server.
    static bool holdTheKey();
    static bool releaseTheKey();

    qint64 processID() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    const AccessibilityDriver& driver() const { return m_driver; }

    bool shows(const char* key) const;
    // The text of the window's showing element of that accessibility label.
    std::optional<QString> textLabelled(const char* key) const;
    bool pressButton(const char* key) const;
    // What the window shows, for failure messages.
    std::string screen() const;

private:
    std::optional<AccessibilityDriver::Element> window() const;
    QStringList shownNames() const;

    QTemporaryDir m_home;
    QString m_speech;
    AccessibilityDriver m_driver;
    QProcess m_process;
};

// Waits with patience for the shared machine: the engine, the bus and the X server
// answer in their own time.
bool waitPatiently(const std::function<bool()>& condition);

} // namespace quillvane::testing
