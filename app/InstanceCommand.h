#pragma once

#include <QByteArray>

namespace quillvane {

// Hands a command from the command line (`--push-to-talk press`) to the running
// instance, never starting one: the exit status, 0 once the instance carried it out, 1
// with the reason on stderr otherwise. Needs a QCoreApplication for the bundle.
int deliverToRunningInstance(const QByteArray& command);

} // namespace quillvane
