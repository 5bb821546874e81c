#include "ui/SettingsViewModel.h"

#include "core/Localization.h"
#include "engine/service/TranscriptionModel.h"
#include "history/TranscriptHistoryStore.h"

#include <iterator>

namespace quillvane {

namespace {

constexpr int retentionCount = int(std::size(allTranscriptRetentions));

// The text for one item, or for several with their count as the first argument.
QString counted(qsizetype count, const char* oneKey, const char* manyKey)
{
    return count == 1 ? localized(oneKey) : localized(manyKey).arg(count);
}

} // namespace

SettingsViewModel::SettingsViewModel(QObject* parent)
    : QObject(parent)
{
}

void SettingsViewModel::setStore(TranscriptHistoryStore* store)
{
    if (store == m_store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        for (auto changed : {&TranscriptHistoryStore::retentionChanged,
                             &TranscriptHistoryStore::rawAudioHistoryEnabledChanged,
                             &TranscriptHistoryStore::errorMessageChanged, &TranscriptHistoryStore::isUsableChanged})
            connect(m_store, changed, this, &SettingsViewModel::historySettingsChanged);
    }
    cancel();
    emit storeChanged();
    emit historySettingsChanged();
}

void SettingsViewModel::setTranscriptionModel(TranscriptionModel* model)
{
    if (model == m_model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        connect(m_model, &TranscriptionModel::statusChanged, this, &SettingsViewModel::modelStateChanged);
        connect(m_model, &TranscriptionModel::isLoadingChanged, this, &SettingsViewModel::modelStateChanged);
        connect(m_model, &TranscriptionModel::engineChanged, this, &SettingsViewModel::modelStateChanged);
    }
    emit modelStateChanged();
}

QStringList SettingsViewModel::retentionTitles() const
{
    QStringList titles;
    for (TranscriptRetention retention : allTranscriptRetentions)
        titles.append(localized(titleKey(retention)));
    return titles;
}

int SettingsViewModel::retentionIndex() const
{
    const TranscriptRetention current = m_store ? m_store->retention() : TranscriptRetention::thirtyDays;
    return int(std::distance(std::begin(allTranscriptRetentions),
                             std::find(std::begin(allTranscriptRetentions), std::end(allTranscriptRetentions), current)));
}

QString SettingsViewModel::retentionTitle() const
{
    return retentionTitles().value(retentionIndex());
}

bool SettingsViewModel::rawAudioEnabled() const
{
    return m_store && m_store->rawAudioHistoryEnabled();
}

QString SettingsViewModel::rawAudioStateText() const
{
    return localized(rawAudioEnabled() ? "settings.raw_audio_toggle_on" : "settings.raw_audio_toggle_off");
}

bool SettingsViewModel::canChangeHistorySettings() const
{
    return m_store && m_store->isUsable();
}

QString SettingsViewModel::errorMessage() const
{
    return m_store ? m_store->errorMessage() : QString();
}

void SettingsViewModel::chooseRetention(int index)
{
    if (!m_store || index < 0 || index >= retentionCount)
        return;
    const TranscriptRetention retention = allTranscriptRetentions[index];
    if (const qsizetype count = m_store->countExpiring(retention); count > 0)
        ask({retention, count});
    else
        applyRetention(retention);
}

void SettingsViewModel::requestRawAudioEnabled(bool enabled)
{
    if (!m_store)
        return;
    const qsizetype kept = m_store->rawAudioAssets().size();
    if (!enabled && m_store->rawAudioHistoryEnabled() && kept > 0)
        ask({std::nullopt, kept});
    else
        applyRawAudioEnabled(enabled);
}

void SettingsViewModel::confirm()
{
    if (!m_pending)
        return;
    const Pending pending = *m_pending;
    m_pending.reset();
    emit confirmationChanged();
    if (pending.retention)
        applyRetention(*pending.retention);
    else
        applyRawAudioEnabled(false);
}

void SettingsViewModel::cancel()
{
    if (!m_pending)
        return;
    m_pending.reset();
    emit confirmationChanged();
}

void SettingsViewModel::ask(Pending pending)
{
    m_pending = pending;
    emit confirmationChanged();
}

void SettingsViewModel::applyRetention(TranscriptRetention retention)
{
    if (!m_store->setRetention(retention))
        m_store->reportError(QStringLiteral("history.retention_failed"));
    // The menu shows the store's value again, also when it did not change.
    emit historySettingsChanged();
}

void SettingsViewModel::applyRawAudioEnabled(bool enabled)
{
    if (!m_store->setRawAudioHistoryEnabled(enabled))
        m_store->reportError(QStringLiteral("history.raw_audio_save_failed"));
    emit historySettingsChanged();
}

QString SettingsViewModel::confirmationTitle() const
{
    if (!m_pending)
        return QString();
    return localized(m_pending->retention ? "settings.retention_confirmation_title"
                                          : "settings.raw_audio_off_confirmation_title");
}

QString SettingsViewModel::confirmationMessage() const
{
    if (!m_pending)
        return QString();
    if (!m_pending->retention)
        return counted(m_pending->count, "settings.raw_audio_off_confirmation_one",
                       "settings.raw_audio_off_confirmation_many");
    // The one form takes the period, the many form the count and then the period.
    const QString period = localized(titleKey(*m_pending->retention));
    if (m_pending->count == 1)
        return localized("settings.retention_confirmation_one").arg(period);
    return localized("settings.retention_confirmation_many").arg(m_pending->count).arg(period);
}

QString SettingsViewModel::confirmationAction() const
{
    if (!m_pending)
        return QString();
    return localized(m_pending->retention ? "settings.retention_confirmation_action"
                                          : "settings.raw_audio_off_confirmation_action");
}

QString SettingsViewModel::modelStatus() const
{
    return m_model ? m_model->status() : QString();
}

QString SettingsViewModel::modelStateText() const
{
    if (m_model && m_model->isLoading())
        return localized("settings.model_loading");
    return localized(isModelReady() ? "settings.model_ready" : "settings.model_unavailable");
}

bool SettingsViewModel::isModelReady() const
{
    return m_model && !m_model->isLoading() && m_model->isReady();
}

} // namespace quillvane
