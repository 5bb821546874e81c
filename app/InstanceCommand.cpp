#include "app/InstanceCommand.h"

#include "core/Bundle.h"
#include "core/Localization.h"
#include "core/Paths.h"
#include "lifecycle/ActivationChannel.h"
#include "lifecycle/QuillvaneInstanceCoordinator.h"
#include "platform/linux/processes/ProcRunningProcesses.h"

#include <cstdio>

namespace quillvane {

namespace {

int fail(const QString& reason)
{
    std::fprintf(stderr, "quillvane: %s\n", qPrintable(reason));
    return 1;
}

} // namespace

int deliverToRunningInstance(const QByteArray& command)
{
    const QString identifier = Bundle::main().applicationIdentifier();
    const auto runtime = paths::privateRuntimeDirectory(identifier);
    if (!runtime)
        return fail(runtime.error().description);
    const ProcRunningProcesses processes;
    const std::optional<qint32> primary =
        QuillvaneInstanceCoordinator::runningPrimary(identifier, runtime.value(), processes);
    if (!primary)
        return fail(localized("shell.cli_not_running"));
    const ActivationChannel channel(runtime.value());
    const QString name = QuillvaneInstanceCoordinator::requestName(identifier, *primary);
    switch (channel.sendCommand(name, command).value_or(ActivationChannel::CommandReply::noAnswer)) {
    case ActivationChannel::CommandReply::done:
        return 0;
    case ActivationChannel::CommandReply::unknown:
        return fail(localized("shell.cli_command_unknown"));
    case ActivationChannel::CommandReply::refused:
        return fail(localized("shell.cli_command_refused"));
    case ActivationChannel::CommandReply::noAnswer:
        break;
    }
    return fail(localized("shell.cli_no_answer"));
}

} // namespace quillvane
