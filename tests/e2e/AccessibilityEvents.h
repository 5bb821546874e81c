#pragma once

#include <QList>
#include <QString>
#include <QStringList>

typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiEvent AtspiEvent;

// Hears the accessibility bus's events through libatspi, as a screen reader does: the
// bus tells each application which events have a listener, and an event reaches us only
// if libatspi reads it as the kind asked for. Events arrive from the GLib main context
// that Qt's event loop runs, so a test waiting with QTest::qWaitFor hears them.
class AccessibilityEvents {
public:
    struct Event {
        // As libatspi names it: "object:announcement", "object:state-changed:showing".
        QString type;
        int detail1 = 0;
        // The event's string payload; an announcement's text.
        QString text;
        // The source element, as the accessibility driver addresses it.
        QString busName;
        QString path;
    };

    // Listens for these event kinds ("object:announcement", "object:state-changed").
    explicit AccessibilityEvents(const QStringList& kinds);
    ~AccessibilityEvents();
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    // False when libatspi could not reach the bus or refused a kind.
    bool isListening() const { return m_isListening; }
    const QList<Event>& events() const { return m_events; }
    // Forgets what was heard so far.
    void clear() { m_events.clear(); }

private:
    static void heard(AtspiEvent* event, void* self);

    AtspiEventListener* m_listener = nullptr;
    QStringList m_kinds;
    QList<Event> m_events;
    bool m_isListening = false;
};
