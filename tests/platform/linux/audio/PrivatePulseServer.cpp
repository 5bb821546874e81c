#include "tests/platform/linux/audio/PrivatePulseServer.h"

#include "tests/support/AudioFixtures.h"

#include <QFile>
#include <QTest>

#include <sndfile.h>

#include <csignal>

namespace quillvane::test {

QStringList PrivatePulseServer::standardDevices()
{
    return {
        "load-module module-null-sink sink_name=quillvane_speakers",
        "load-module module-null-sink sink_name=quillvane_mic_feed",
        "load-module module-remap-source source_name=quillvane_microphone master=quillvane_mic_feed.monitor",
        "set-default-sink quillvane_speakers",
        "set-default-source quillvane_microphone",
    };
}

PrivatePulseServer::PrivatePulseServer(const QStringList& devices)
{
    const QString socket = m_folder.path() + QStringLiteral("/native");
    QFile script(m_folder.path() + QStringLiteral("/server.pa"));
    if (!script.open(QIODevice::WriteOnly))
        return;
    script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n")
                     .arg(socket)
                     .toUtf8());
    script.write(devices.join(QLatin1Char('\n')).toUtf8() + "\n");
    script.close();

    m_previousServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
    m_isRunning = start();
}

bool PrivatePulseServer::start()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_folder.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.path());
    environment.remove(QStringLiteral("PULSE_SERVER"));
    // Off the session bus, where the test services' own server holds the name it would take.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    m_server.setProcessEnvironment(environment);
    m_server.start(QStringLiteral("pulseaudio"),
                   {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                    "--disable-shm=yes", "-F", m_folder.path() + QStringLiteral("/server.pa")});
    if (!m_server.waitForStarted() || !QTest::qWaitFor([this] { return pactl({"info"}); }, 10000))
        return false;
    for (const QString& feed : std::exchange(m_pacedFeeds, {}))
        paceTheMicrophone(feed);
    return true;
}

bool PrivatePulseServer::restart()
{
    kill();
    m_isRunning = start();
    return m_isRunning;
}

void PrivatePulseServer::paceTheMicrophone(const QString& feed)
{
    m_pacedFeeds << feed;
    auto pacer = std::make_unique<QProcess>();
    pacer->start(QStringLiteral("pacat"), {QStringLiteral("--record"), QStringLiteral("--latency-msec=20"),
                                           QStringLiteral("--device=") + feed + QStringLiteral(".monitor")});
    pacer->waitForStarted();
    m_pacers.push_back(std::move(pacer));
}

PrivatePulseServer::~PrivatePulseServer()
{
    kill();
    if (m_previousServer.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", m_previousServer);
}

bool PrivatePulseServer::pactl(const QStringList& arguments) const
{
    QProcess tool;
    tool.start(QStringLiteral("pactl"), arguments);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

std::unique_ptr<QProcess> PrivatePulseServer::play(const QString& sink, const QString& file) const
{
    auto player = std::make_unique<QProcess>();
    player->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, file});
    player->waitForStarted();
    return player;
}

void PrivatePulseServer::kill()
{
    for (const auto& pacer : std::exchange(m_pacers, {})) {
        pacer->kill();
        pacer->waitForFinished(10000);
    }
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.kill();
    m_server.waitForFinished(10000);
    m_isRunning = false;
}

void PrivatePulseServer::freeze()
{
    if (m_server.processId() > 0)
        ::kill(pid_t(m_server.processId()), SIGSTOP);
}

QString writeTone(const QString& path, double seconds, double frequency, float amplitude)
{
    const auto samples = testing::toneOnFirstChannel(1, 16000, seconds, frequency, amplitude);
    testing::writeAudioFile(path.toStdString(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1, samples);
    return path;
}

} // namespace quillvane::test
