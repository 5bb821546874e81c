#include "ui/FeedbackFormModel.h"

namespace quillvane {

FeedbackFormModel::FeedbackFormModel(QObject* parent)
    : QObject(parent)
{
}

void FeedbackFormModel::setService(FeedbackService* service)
{
    if (m_service == service)
        return;
    m_service = service;
    emit serviceChanged();
}

void FeedbackFormModel::setCategory(int category)
{
    if (category < 0 || category >= categoryKeys().size() || m_category == category)
        return;
    m_category = category;
    emit categoryChanged();
}

void FeedbackFormModel::setDetails(const QString& details)
{
    if (m_details == details)
        return;
    const bool couldSend = canSend();
    m_details = details;
    emit detailsChanged();
    if (couldSend != canSend())
        emit canSendChanged();
}

void FeedbackFormModel::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void FeedbackFormModel::setEmail(const QString& email)
{
    if (m_email == email)
        return;
    m_email = email;
    emit emailChanged();
}

bool FeedbackFormModel::canSend() const
{
    return !m_isSending && !m_details.trimmed().isEmpty();
}

QStringList FeedbackFormModel::categoryKeys()
{
    return {QStringLiteral("feedback.category_general"), QStringLiteral("feedback.category_bug"),
            QStringLiteral("feedback.category_feature")};
}

void FeedbackFormModel::send()
{
    sendNow();
}

QCoro::Task<> FeedbackFormModel::sendNow()
{
    if (m_isSending || !m_service)
        co_return;
    setSubmissionError({});
    setSending(true);
    auto record = m_service->makeRecord(FeedbackSubmission::Kind(m_category), m_details, m_name, m_email);
    if (!record) {
        setSubmissionError(feedbackErrorMessage(record.error()));
        setSending(false);
        co_return;
    }
    QPointer<FeedbackFormModel> self(this);
    auto submitting = m_service->submit(std::move(record.value()));
    const Result<void, FeedbackError> result = co_await submitting;
    if (!self)
        co_return;
    if (!result) {
        setSubmissionError(feedbackErrorMessage(result.error()));
        setSending(false);
        co_return;
    }
    setDetails({});
    setName({});
    setEmail({});
    setCategory(0);
    m_hasSubmitted = true;
    emit hasSubmittedChanged();
    setSending(false);
}

void FeedbackFormModel::setSending(bool sending)
{
    if (m_isSending == sending)
        return;
    m_isSending = sending;
    emit isSendingChanged();
    emit canSendChanged();
}

void FeedbackFormModel::setSubmissionError(const QString& error)
{
    if (m_submissionError == error)
        return;
    m_submissionError = error;
    emit submissionErrorChanged();
}

} // namespace quillvane
