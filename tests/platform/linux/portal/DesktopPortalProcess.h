#pragma once

#include <QProcess>
#include <QTest>

namespace quillvane::testing {

// The tests' desktop portal (FakeDesktopPortal.cpp) on the session bus, offering the
// interfaces its arguments name, driven by commands and read by its reports.
class DesktopPortalProcess {
public:
    explicit DesktopPortalProcess(const QStringList& interfaces)
    {
        m_process.start(QStringLiteral(QUILLVANE_FAKE_DESKTOP_PORTAL), interfaces);
        m_isReady = QTest::qWaitFor([this] { return output().contains("ready\n"); }, 10000);
    }
    ~DesktopPortalProcess() { leave(); }
    DesktopPortalProcess(const DesktopPortalProcess&) = delete;
    DesktopPortalProcess& operator=(const DesktopPortalProcess&) = delete;

    bool isReady() const { return m_isReady; }
    void tell(const QByteArray& command)
    {
        m_process.write(command + '\n');
        m_process.waitForBytesWritten(5000);
    }
    // Off the bus, as a portal that ends.
    void leave()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    // The last dialog the portal was asked to show, as it reports it; empty before any.
    QString lastDialog()
    {
        const QList<QByteArray> lines = output().split('\n');
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (line->startsWith("open "))
                return QString::fromUtf8(line->mid(5));
        }
        return {};
    }

private:
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }

    QProcess m_process;
    QByteArray m_output;
    bool m_isReady = false;
};

} // namespace quillvane::testing
