#pragma once

#include <QProcess>
#include <QTest>

namespace quillvane::testing {

// One of the tests' desktop portals (tests/support/FakePortalPeer.h) running on the
// session bus: started with its arguments, driven by commands, read by its reports.
class PortalProcess {
public:
    PortalProcess(const QString& program, const QStringList& arguments)
    {
        m_process.start(program, arguments);
        m_isReady = QTest::qWaitFor([this] { return output().contains("ready\n"); }, 10000);
    }
    ~PortalProcess() { leave(); }
    PortalProcess(const PortalProcess&) = delete;
    PortalProcess& operator=(const PortalProcess&) = delete;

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
    // Everything the portal reported so far, a line each.
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }

private:
    QProcess m_process;
    QByteArray m_output;
    bool m_isReady = false;
};

} // namespace quillvane::testing
