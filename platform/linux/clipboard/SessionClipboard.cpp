#include "platform/linux/clipboard/SessionClipboard.h"

#include "platform/linux/clipboard/DataControlClipboard.h"
#include "platform/linux/clipboard/QtClipboard.h"

namespace quillvane {

std::unique_ptr<Clipboard> makeSessionClipboard()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return std::make_unique<QtClipboard>();
    return std::make_unique<DataControlClipboard>(std::make_unique<QtClipboard>());
}

} // namespace quillvane
