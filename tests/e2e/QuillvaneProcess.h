#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

// The built application on a profile of its own, with settings the case puts in its
// defaults and, if asked, the fixture model as its speech model.
class QuillvaneProcess {
public:
    explicit QuillvaneProcess(const QByteArray& settings, bool withModel = false)
    {
        const QString config = m_home.filePath(QStringLiteral("config/Quillvane"));
        const QString models = m_home.filePath(QStringLiteral("data/quillvane/Models"));
        m_isPrepared = QDir().mkpath(config) && QDir().mkpath(models);
        if (withModel)
            m_isPrepared = m_isPrepared && QFile::copy(QStringLiteral(QUILLVANE_FIXTURE_MODEL), models + "/ggml-base.bin");
        QFile defaults(config + QStringLiteral("/defaults.json"));
        m_isPrepared = m_isPrepared && defaults.open(QIODevice::WriteOnly) && defaults.write(settings) >= 0;
    }

    ~QuillvaneProcess()
    {
        // Once ended the id is 0, and signalling 0 would reach the whole test.
        if (m_process.state() == QProcess::NotRunning || m_process.processId() <= 0)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(20000))
            m_process.kill();
    }

    bool start(const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(QUILLVANE_BINARY), arguments);
        return m_isPrepared && m_process.waitForStarted();
    }

    qint64 processId() const { return m_process.processId(); }
    QProcess& process() { return m_process; }
    QString errorOutput() { return m_errors += QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QTemporaryDir m_home;
    bool m_isPrepared = false;
    QProcess m_process;
    QString m_errors;
};
