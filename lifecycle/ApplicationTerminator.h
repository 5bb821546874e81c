#pragma once

#include "core/LifecycleParticipants.h"

#include <QObject>

namespace quillvane {

class QuillvaneApplicationDelegate;

// Carries every way of asking the application to quit (the Quit command, SIGTERM,
// SIGINT, a secondary instance's hand-over) through the delegate, and quits the
// event loop once the delegate agrees, at once or later.
class ApplicationTerminator : public QObject {
    Q_OBJECT

public:
    explicit ApplicationTerminator(QuillvaneApplicationDelegate& delegate, QObject* parent = nullptr);
    ~ApplicationTerminator() override;

    // Routes SIGTERM and SIGINT into requestTermination on the main thread, as quits the
    // system asks for.
    void watchTerminationSignals();

public slots:
    void requestTermination(quillvane::QuitOrigin origin = quillvane::QuitOrigin::user);

private:
    void terminate();

    QuillvaneApplicationDelegate& m_delegate;
    bool m_hasTerminated = false;
};

} // namespace quillvane
