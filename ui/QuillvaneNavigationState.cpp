#include "ui/QuillvaneNavigationState.h"

namespace quillvane {

const char* QuillvaneNavigationState::titleKey(Destination destination)
{
    switch (destination) {
    case Destination::capture:
        return "shell.capture";
    case Destination::pushToTalk:
        return "ptt.overlay_title";
    case Destination::history:
        return "shell.history";
    case Destination::settings:
        return "shell.settings";
    case Destination::longForm:
        return "longform.title";
    }
    return "shell.capture";
}

void QuillvaneNavigationState::setDestination(Destination destination)
{
    if (m_destination == destination)
        return;
    m_destination = destination;
    emit destinationChanged();
}

void QuillvaneNavigationState::setLongFormReturnDestination(Destination destination)
{
    if (m_longFormReturnDestination == destination)
        return;
    m_longFormReturnDestination = destination;
    emit longFormReturnDestinationChanged();
}

} // namespace quillvane
