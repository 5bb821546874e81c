#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace quillvane::test {

// A PulseAudio server of the test's own, set up as the test services set up theirs: a
// null sink "quillvane_speakers" as the default sink and the remapped monitor of a second
// null sink "quillvane_mic_feed" as the default source, the microphone. While it lives,
// PULSE_SERVER points this process and the tools it starts at it, so tests that change
// or kill it disturb nobody else.
class PrivatePulseServer {
public:
    // Extra lines of the server's start-up script replace the standard devices.
    explicit PrivatePulseServer(const QStringList& devices = standardDevices());
    ~PrivatePulseServer();

    static QStringList standardDevices();

    bool isRunning() const { return m_isRunning; }
    // Runs pactl against this server; true when it succeeded.
    bool pactl(const QStringList& arguments) const;
    // Plays a file into a sink (the microphone's feed or the speakers) until it ends.
    std::unique_ptr<QProcess> play(const QString& sink, const QString& file) const;
    // Keeps a 20 ms reader on a microphone's feed, as the test services do, so that the
    // virtual microphone delivers at a microphone's pace and not in an idle sink's blocks.
    void paceTheMicrophone(const QString& feed = QStringLiteral("quillvane_mic_feed"));
    void kill();
    // Starts it again on the same socket with the same devices, as after a crash; true
    // once it answers.
    bool restart();
    // Stops the server where it is, as a hung server would be, until it is killed.
    void freeze();

private:
    bool start();

    QTemporaryDir m_folder;
    QProcess m_server;
    std::vector<std::unique_ptr<QProcess>> m_pacers;
    QStringList m_pacedFeeds;
    QByteArray m_previousServer;
    bool m_isRunning = false;
};

// A mono 16 kHz WAV of a tone, written for the test.
QString writeTone(const QString& path, double seconds, double frequency = 440, float amplitude = 0.5f);

} // namespace quillvane::test
