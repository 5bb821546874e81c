#pragma once

#include "history/HistoryClock.h"
#include "history/HistoryTypes.h"
#include "history/TranscriptHistoryStore.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quillvane {

// What the list reads the time and the calendar from; tests fix each.
struct HistoryListEnvironment {
    std::shared_ptr<HistoryClock> clock = std::make_shared<SystemHistoryClock>();
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    QLocale locale;
    std::function<QString(QStringView)> fold;
    // How long a deleted transcript can be brought back before the store deletes it.
    std::chrono::milliseconds undoPeriod{std::chrono::seconds(6)};
};

// The history screen's list: the store's saved transcripts in the store's order,
// recordings in progress left out, filtered by the search text and titled by day.
// The day title is the section a row belongs to, so consecutive rows of one title form
// a group and two runs of the same day stay two groups. Each record's text is folded
// for search once and again only when it changes, so a keystroke only compares.
// Deleting and clearing go through the store; their failures become its error message.
// A deleted transcript leaves the list at once but the store only when the undo period
// ends, another one is deleted, or the list goes away (the screen is left or the
// application quits), so that Undo brings it back whole, its kept audio too.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillvane::TranscriptHistoryStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool hasVisibleTranscripts READ hasVisibleTranscripts NOTIFY listChanged)
    Q_PROPERTY(bool hasMatches READ hasMatches NOTIFY listChanged)
    Q_PROPERTY(bool canClearHistory READ canClearHistory NOTIFY listChanged)
    Q_PROPERTY(bool isUsable READ isUsable NOTIFY storeStateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY storeStateChanged)
    Q_PROPERTY(QString storageErrorText READ storageErrorText NOTIFY storeStateChanged)
    Q_PROPERTY(QString retentionSummary READ retentionSummary NOTIFY storeStateChanged)
    Q_PROPERTY(QString rawAudioSummary READ rawAudioSummary NOTIFY storeStateChanged)
    Q_PROPERTY(bool canUndoDeletion READ canUndoDeletion NOTIFY pendingDeletionChanged)

public:
    enum Role {
        TranscriptIdRole = Qt::UserRole + 1,
        TextRole,
        SourceLabelRole,
        IsLongFormRole,
        IsIncompleteRole,
        DurationTextRole,
        DateTimeTextRole,
        DayTitleRole,
    };
    Q_ENUM(Role)

    explicit HistoryListModel(QObject* parent = nullptr);
    explicit HistoryListModel(HistoryListEnvironment environment, QObject* parent = nullptr);
    ~HistoryListModel() override;

    TranscriptHistoryStore* store() const { return m_store; }
    void setStore(TranscriptHistoryStore* store);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);

    bool hasVisibleTranscripts() const { return !m_visible.isEmpty(); }
    bool hasMatches() const { return !m_rows.isEmpty(); }
    // Clearing would leave a recording in progress without its record.
    bool canClearHistory() const { return hasVisibleTranscripts() && !m_hasRecordingInProgress; }
    bool isUsable() const;
    QString errorMessage() const;
    // What the storage error panel says under its title.
    QString storageErrorText() const;
    QString retentionSummary() const;
    QString rawAudioSummary() const;
    QDate today() const { return m_today; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool canUndoDeletion() const { return m_pendingDeletion.has_value(); }

    Q_INVOKABLE void deleteTranscript(const QString& transcriptId);
    Q_INVOKABLE void undoDeletion();
    Q_INVOKABLE void clearHistory();

    // "history.today", "history.yesterday" or the abbreviated date.
    static QString dayTitle(QDate day, QDate today, const QLocale& locale);
    // The whole minutes and remaining seconds of a duration, none when there is none.
    static QString durationText(std::optional<qint64> durationSeconds);
    static const char* sourceLabelKey(TranscriptSource source, std::optional<TranscriptCaptureMode> captureMode);

signals:
    void storeChanged();
    void searchTextChanged();
    void listChanged();
    void storeStateChanged();
    void pendingDeletionChanged();

private:
    struct Entry {
        SavedTranscript transcript;
        QString folded;
        QDate day;
    };

    static QCoro::Task<> followMidnights(QPointer<HistoryListModel> model, std::shared_ptr<HistoryClock> clock);

    std::chrono::seconds untilNextDay() const;
    QDate dayOf(HistoryDate date) const;
    void refreshToday();
    // Takes the store's records, folding only texts not seen before.
    void readStore();
    [[nodiscard]] QList<Entry> matching() const;
    [[nodiscard]] bool matches(const Entry& entry, const QString& foldedSearch) const;
    // Moves the shown rows to rows with inserts, removals and changes, so a list the
    // user scrolled stays where it was; a change of order resets.
    void showRows(const QList<Entry>& rows);
    void showAll(const QList<Entry>& rows);
    void refreshRows();
    void setPendingDeletion(std::optional<QUuid> id);
    void deletePendingTranscript();

    HistoryListEnvironment m_environment;
    QPointer<TranscriptHistoryStore> m_store;
    QString m_searchText;
    QString m_foldedSearch;
    QList<Entry> m_visible;
    QList<Entry> m_rows;
    bool m_hasRecordingInProgress = false;
    QDate m_today;
    std::optional<QCoro::Task<>> m_midnights;
    std::optional<QUuid> m_pendingDeletion;
    QTimer m_undoPeriod;
};

} // namespace quillvane
