#pragma once

#include "diagnostics/feedback/FeedbackService.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

namespace quillvane {

struct FeedbackServiceForeign {
    Q_GADGET
    QML_FOREIGN(quillvane::FeedbackService)
    QML_NAMED_ELEMENT(FeedbackService)
    QML_UNCREATABLE("Created once by the application")
};

// The feedback sheet's state for one presentation: what is typed, whether a message is
// on its way, its outcome. Input stays after a failure so it can be corrected.
class FeedbackFormModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillvane::FeedbackService* service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(QString details READ details WRITE setDetails NOTIFY detailsChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
    Q_PROPERTY(bool hasSubmitted READ hasSubmitted NOTIFY hasSubmittedChanged)
    Q_PROPERTY(QString submissionError READ submissionError NOTIFY submissionErrorChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(QStringList categoryKeys READ categoryKeys CONSTANT)

public:
    explicit FeedbackFormModel(QObject* parent = nullptr);

    FeedbackService* service() const { return m_service; }
    void setService(FeedbackService* service);
    int category() const { return m_category; }
    void setCategory(int category);
    QString details() const { return m_details; }
    void setDetails(const QString& details);
    QString name() const { return m_name; }
    void setName(const QString& name);
    QString email() const { return m_email; }
    void setEmail(const QString& email);
    bool isSending() const { return m_isSending; }
    bool hasSubmitted() const { return m_hasSubmitted; }
    // Empty while there is no failure to show.
    QString submissionError() const { return m_submissionError; }
    bool canSend() const;
    // The categories' label keys, in the order of FeedbackSubmission::Kind.
    static QStringList categoryKeys();

    Q_INVOKABLE void send();

signals:
    void serviceChanged();
    void categoryChanged();
    void detailsChanged();
    void nameChanged();
    void emailChanged();
    void isSendingChanged();
    void hasSubmittedChanged();
    void submissionErrorChanged();
    void canSendChanged();

private:
    QCoro::Task<> sendNow();
    void setSending(bool sending);
    void setSubmissionError(const QString& error);

    QPointer<FeedbackService> m_service;
    int m_category = 0;
    QString m_details;
    QString m_name;
    QString m_email;
    bool m_isSending = false;
    bool m_hasSubmitted = false;
    QString m_submissionError;
};

} // namespace quillvane
