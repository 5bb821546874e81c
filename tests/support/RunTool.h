#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace quillvane::testing {

// Runs a command-line tool (xdotool, paplay, gsettings, …) to its end: true when it
// exited by itself with status 0 within the time given.
inline bool runTool(const QString& program, const QStringList& arguments, int timeoutMs = 60000)
{
    QProcess tool;
    tool.start(program, arguments);
    return tool.waitForFinished(timeoutMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace quillvane::testing
