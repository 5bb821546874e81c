#pragma once

#include "core/LifecycleParticipants.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

class ApplicationTerminator;
class PTTController;

// The question before a quit that would lose dictated texts held nowhere else (never
// inserted, never copied): the user quits anyway or keeps the application running.
class QuitConfirmation : public QObject, public QuitQuestion {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the application")
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    QuitConfirmation(PTTController& pushToTalk, ApplicationTerminator& terminator, QObject* parent = nullptr);

    bool isAsking() const { return m_isAsking; }
    QString message() const;

    bool asksBeforeQuit() override;
    Q_INVOKABLE void quitAnyway();
    Q_INVOKABLE void keepRunning();

signals:
    void changed();

private:
    void setAsking(bool asking, int keptTexts);

    PTTController& m_pushToTalk;
    ApplicationTerminator& m_terminator;
    bool m_isAsking = false;
    int m_keptTexts = 0;
    bool m_isAnswered = false;
};

} // namespace quillvane
