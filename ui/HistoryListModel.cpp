#include "ui/HistoryListModel.h"

#include "core/Localization.h"
#include "history/TranscriptHistoryStore.h"
#include "ui/SearchFolding.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillvane {

namespace {

HistoryListEnvironment withDefaults(HistoryListEnvironment environment)
{
    if (!environment.fold)
        environment.fold = foldedForSearch;
    return environment;
}

bool sameText(const QString& a, const QString& b)
{
    // The store hands out copies of the same strings: most comparisons end here.
    return a.constData() == b.constData() || a == b;
}

} // namespace

HistoryListModel::HistoryListModel(QObject* parent)
    : HistoryListModel(HistoryListEnvironment(), parent)
{
}

HistoryListModel::HistoryListModel(HistoryListEnvironment environment, QObject* parent)
    : QAbstractListModel(parent)
    , m_environment(withDefaults(std::move(environment)))
{
    m_today = dayOf(m_environment.clock->now());
    m_midnights.emplace(followMidnights(this, m_environment.clock));
    m_undoPeriod.setSingleShot(true);
    m_undoPeriod.setInterval(m_environment.undoPeriod);
    connect(&m_undoPeriod, &QTimer::timeout, this, &HistoryListModel::deletePendingTranscript);
}

HistoryListModel::~HistoryListModel()
{
    if (!m_store)
        return;
    disconnect(m_store, nullptr, this, nullptr);
    if (m_pendingDeletion && !m_store->deleteTranscript(*m_pendingDeletion))
        m_store->reportError(QStringLiteral("history.delete_failed"));
}

// Holds the model weakly; the clock's wait ends early when the model goes. The wait
// counts while the machine sleeps, so a lid opened after midnight finds it past.
QCoro::Task<> HistoryListModel::followMidnights(QPointer<HistoryListModel> model, std::shared_ptr<HistoryClock> clock)
{
    while (model) {
        auto nextDay = clock->sleep(model->untilNextDay(), model.data());
        const bool elapsed = co_await nextDay;
        if (!elapsed || !model)
            co_return;
        model->refreshToday();
    }
}

std::chrono::seconds HistoryListModel::untilNextDay() const
{
    const QDateTime now = m_environment.clock->now().toDateTime().toTimeZone(m_environment.timeZone);
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0), m_environment.timeZone);
    const double seconds = std::ceil(double(now.msecsTo(midnight)) / 1000.0);
    return std::chrono::seconds(std::max<qint64>(1, qint64(seconds)));
}

QDate HistoryListModel::dayOf(HistoryDate date) const
{
    return date.toDateTime().toTimeZone(m_environment.timeZone).date();
}

void HistoryListModel::refreshToday()
{
    const QDate today = dayOf(m_environment.clock->now());
    if (today == m_today)
        return;
    m_today = today;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {DayTitleRole});
}

void HistoryListModel::setStore(TranscriptHistoryStore* store)
{
    if (store == m_store)
        return;
    deletePendingTranscript();
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &TranscriptHistoryStore::transcriptsChanged, this, &HistoryListModel::refreshRows);
        for (auto changed : {&TranscriptHistoryStore::retentionChanged,
                             &TranscriptHistoryStore::rawAudioHistoryEnabledChanged,
                             &TranscriptHistoryStore::errorMessageChanged, &TranscriptHistoryStore::isUsableChanged})
            connect(m_store, changed, this, &HistoryListModel::storeStateChanged);
        connect(m_store, &QObject::destroyed, this, [this] { setStore(nullptr); });
    }
    readStore();
    showAll(matching());
    emit storeChanged();
    emit storeStateChanged();
}

void HistoryListModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    m_foldedSearch = m_environment.fold(text);
    emit searchTextChanged();
    showAll(matching());
}

void HistoryListModel::readStore()
{
    refreshToday();
    QHash<QUuid, const Entry*> known;
    known.reserve(m_visible.size());
    for (const Entry& entry : m_visible)
        known.insert(entry.transcript.id, &entry);

    QList<Entry> visible;
    m_hasRecordingInProgress = false;
    const QList<SavedTranscript> transcripts = m_store ? m_store->transcripts() : QList<SavedTranscript>();
    visible.reserve(transcripts.size());
    for (const SavedTranscript& transcript : transcripts) {
        // Its text is rewritten with every chunk; it is folded once it is finished.
        if (transcript.status == TranscriptStatus::capturing) {
            m_hasRecordingInProgress = true;
            continue;
        }
        if (transcript.id == m_pendingDeletion)
            continue;
        const Entry* previous = known.value(transcript.id);
        const QString folded = previous && sameText(previous->transcript.text, transcript.text)
            ? previous->folded
            : m_environment.fold(transcript.text);
        visible.append({transcript, folded, dayOf(transcript.createdAt)});
    }
    m_visible = std::move(visible);
}

bool HistoryListModel::matches(const Entry& entry, const QString& foldedSearch) const
{
    return foldedSearch.isEmpty() || entry.folded.contains(foldedSearch);
}

QList<HistoryListModel::Entry> HistoryListModel::matching() const
{
    if (m_searchText.isEmpty())
        return m_visible;
    QList<Entry> rows;
    for (const Entry& entry : m_visible) {
        if (matches(entry, m_foldedSearch))
            rows.append(entry);
    }
    return rows;
}

void HistoryListModel::showAll(const QList<Entry>& rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
    emit listChanged();
}

void HistoryListModel::showRows(const QList<Entry>& rows)
{
    QSet<QUuid> wanted;
    for (const Entry& entry : rows)
        wanted.insert(entry.transcript.id);
    QSet<QUuid> shown;
    for (const Entry& entry : m_rows)
        shown.insert(entry.transcript.id);

    int row = 0;
    for (const Entry& entry : rows) {
        while (row < m_rows.size() && !wanted.contains(m_rows[row].transcript.id)) {
            beginRemoveRows(QModelIndex(), row, row);
            m_rows.removeAt(row);
            endRemoveRows();
        }
        if (row < m_rows.size() && m_rows[row].transcript.id == entry.transcript.id) {
            const bool changed = m_rows[row].transcript != entry.transcript;
            m_rows[row] = entry;
            if (changed)
                emit dataChanged(index(row), index(row));
        } else if (shown.contains(entry.transcript.id)) {
            showAll(rows); // the store moved a record; nothing to keep in place
            return;
        } else {
            beginInsertRows(QModelIndex(), row, row);
            m_rows.insert(row, entry);
            endInsertRows();
        }
        ++row;
    }
    if (row < m_rows.size()) {
        beginRemoveRows(QModelIndex(), row, int(m_rows.size()) - 1);
        m_rows.resize(row);
        endRemoveRows();
    }
    emit listChanged();
}

bool HistoryListModel::isUsable() const
{
    return m_store && m_store->isUsable();
}

QString HistoryListModel::errorMessage() const
{
    return m_store ? m_store->errorMessage() : QString();
}

QString HistoryListModel::storageErrorText() const
{
    const QString message = errorMessage();
    return message.isEmpty() ? localized("history.load_failed") : message;
}

QString HistoryListModel::retentionSummary() const
{
    if (!m_store)
        return QString();
    switch (m_store->retention()) {
    case TranscriptRetention::sevenDays:
        return localized("history.retention_summary_7_days");
    case TranscriptRetention::thirtyDays:
        return localized("history.retention_summary_30_days");
    case TranscriptRetention::noExpiry:
        return localized("history.retention_summary_no_expiry");
    }
    Q_UNREACHABLE();
    return QString();
}

QString HistoryListModel::rawAudioSummary() const
{
    if (!m_store)
        return QString();
    if (!m_store->rawAudioHistoryEnabled())
        return localized("history.raw_audio_off");
    // Audio goes with its transcript, so it never outlives a shorter retention.
    switch (m_store->retention()) {
    case TranscriptRetention::sevenDays:
        return localized("history.raw_audio_on_7_days");
    case TranscriptRetention::thirtyDays:
        return localized("history.raw_audio_on");
    case TranscriptRetention::noExpiry:
        return localized("history.raw_audio_on_no_expiry");
    }
    Q_UNREACHABLE();
    return QString();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Entry& entry = m_rows[index.row()];
    const SavedTranscript& transcript = entry.transcript;
    switch (role) {
    case TranscriptIdRole:
        return uuidString(transcript.id);
    case Qt::DisplayRole:
    case TextRole:
        return transcript.text;
    case SourceLabelRole:
        return localized(sourceLabelKey(transcript.source, transcript.captureMode));
    case IsLongFormRole:
        return transcript.source == TranscriptSource::longForm;
    case IsIncompleteRole:
        return transcript.status == TranscriptStatus::incomplete;
    case DurationTextRole:
        return durationText(transcript.durationSeconds);
    case DateTimeTextRole: {
        const QDateTime created = transcript.createdAt.toDateTime().toTimeZone(m_environment.timeZone);
        // Minutes are enough to tell records apart; some locales' short format has seconds.
        QString timeFormat = m_environment.locale.timeFormat(QLocale::ShortFormat);
        timeFormat.remove(QStringLiteral(":ss"));
        return m_environment.locale.toString(created.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
            + m_environment.locale.toString(created.time(), timeFormat);
    }
    case DayTitleRole:
        return dayTitle(entry.day, m_today, m_environment.locale);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    return {
        {TranscriptIdRole, "transcriptId"},   {TextRole, "text"},
        {SourceLabelRole, "sourceLabel"},     {IsLongFormRole, "isLongForm"},
        {IsIncompleteRole, "isIncomplete"},   {DurationTextRole, "durationText"},
        {DateTimeTextRole, "dateTimeText"},   {DayTitleRole, "dayTitle"},
    };
}

void HistoryListModel::refreshRows()
{
    readStore();
    showRows(matching());
}

void HistoryListModel::setPendingDeletion(std::optional<QUuid> id)
{
    if (id == m_pendingDeletion)
        return;
    m_pendingDeletion = id;
    if (id)
        m_undoPeriod.start();
    else
        m_undoPeriod.stop();
    refreshRows();
    emit pendingDeletionChanged();
}

void HistoryListModel::deleteTranscript(const QString& transcriptId)
{
    if (!m_store)
        return;
    deletePendingTranscript();
    setPendingDeletion(QUuid::fromString(transcriptId));
}

void HistoryListModel::undoDeletion()
{
    setPendingDeletion(std::nullopt);
}

// A failed deletion shows the transcript again, beside the store's error message.
void HistoryListModel::deletePendingTranscript()
{
    const std::optional<QUuid> id = std::exchange(m_pendingDeletion, std::nullopt);
    if (!id)
        return;
    m_undoPeriod.stop();
    if (m_store && !m_store->deleteTranscript(*id)) {
        m_store->reportError(QStringLiteral("history.delete_failed"));
        refreshRows();
    }
    emit pendingDeletionChanged();
}

void HistoryListModel::clearHistory()
{
    if (!m_store)
        return;
    setPendingDeletion(std::nullopt);
    if (!m_store->clearHistory())
        m_store->reportError(QStringLiteral("history.clear_failed"));
}

QString HistoryListModel::dayTitle(QDate day, QDate today, const QLocale& locale)
{
    if (day == today)
        return localized("history.today");
    if (day == today.addDays(-1))
        return localized("history.yesterday");
    return locale.toString(day, QStringLiteral("d MMM yyyy"));
}

QString HistoryListModel::durationText(std::optional<qint64> durationSeconds)
{
    if (!durationSeconds || *durationSeconds <= 0)
        return QString();
    return localized("history.duration_mm_ss")
        .arg(*durationSeconds / 60)
        .arg(*durationSeconds % 60, 2, 10, QLatin1Char('0'));
}

const char* HistoryListModel::sourceLabelKey(TranscriptSource source, std::optional<TranscriptCaptureMode> captureMode)
{
    if (source == TranscriptSource::pushToTalk)
        return "history.source_ptt_saved";
    return captureMode == TranscriptCaptureMode::microphoneAndMacAudio ? "history.source_longform_system_audio"
                                                                       : "history.source_longform_microphone";
}

} // namespace quillvane
