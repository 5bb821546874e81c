#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillvane {

// What `quillvane` was asked for on its command line, decided before anything that needs
// a display exists.
struct CommandLine {
    enum class Action {
        run,      // start, or bring the running instance's window forward
        help,     // print the usage on stdout, exit 0
        version,  // print the version on stdout, exit 0
        command,  // deliver instanceCommand to the running instance
        misuse,   // print error and the usage on stderr, exit 2
    };
    Action action = Action::run;
    // For command: the words the running instance takes ("push-to-talk press").
    QByteArray instanceCommand;
    // For misuse: what was wrong, in words for stderr.
    QString error;
    // For run: started at login by the desktop's autostart entry, to wait in the tray.
    bool isStartedAtLogin = false;
};

// The option the login start's entry passes (without its dashes).
inline constexpr const char* startedAtLoginOption = "autostart";

// arguments as main received them, the program's name first.
CommandLine parseCommandLine(const QStringList& arguments);
// The usage text of --help.
QString commandLineUsage(const QString& programName);

} // namespace quillvane
