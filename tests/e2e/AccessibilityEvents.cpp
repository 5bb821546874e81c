#include "tests/e2e/AccessibilityEvents.h"

#include <atspi/atspi.h>

AccessibilityEvents::AccessibilityEvents(const QStringList& kinds)
    : m_kinds(kinds)
{
    // Once per process; later calls report 1 and change nothing.
    const int initialised = atspi_init();
    if (initialised != 0 && initialised != 1)
        return;
    m_listener = atspi_event_listener_new(&AccessibilityEvents::heard, this, nullptr);
    m_isListening = m_listener != nullptr;
    for (const QString& kind : m_kinds) {
        GError* error = nullptr;
        if (!atspi_event_listener_register(m_listener, kind.toUtf8().constData(), &error)) {
            m_isListening = false;
            if (error)
                g_error_free(error);
        }
    }
}

AccessibilityEvents::~AccessibilityEvents()
{
    if (!m_listener)
        return;
    for (const QString& kind : m_kinds)
        (void)atspi_event_listener_deregister(m_listener, kind.toUtf8().constData(), nullptr);
    g_object_unref(m_listener);
}

void AccessibilityEvents::heard(AtspiEvent* atspiEvent, void* self)
{
    Event event;
    event.type = QString::fromUtf8(atspiEvent->type);
    event.detail1 = atspiEvent->detail1;
    if (G_VALUE_HOLDS_STRING(&atspiEvent->any_data))
        event.text = QString::fromUtf8(g_value_get_string(&atspiEvent->any_data));
    if (AtspiAccessible* source = atspiEvent->source) {
        const AtspiObject& object = source->parent;
        if (object.app && object.app->bus_name)
            event.busName = QString::fromUtf8(object.app->bus_name);
        if (object.path)
            event.path = QString::fromUtf8(object.path);
    }
    static_cast<AccessibilityEvents*>(self)->m_events.append(event);
    // The listener gets its own copy of each event.
    g_boxed_free(ATSPI_TYPE_EVENT, atspiEvent);
}
