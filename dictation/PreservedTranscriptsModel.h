#pragma once

#include "dictation/PTTPreviousTranscript.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace quillvane {

// The texts of this session's dictations, oldest first, for the screens' copy buttons.
// Kept in memory only; entries are appended and changed in place, never removed.
class PreservedTranscriptsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, TextRole, WasCopiedRole, WasSavedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_entries.size()); }
    const QList<PTTPreviousTranscript>& entries() const { return m_entries; }
    std::optional<PTTPreviousTranscript> entry(const QUuid& id) const;
    bool hasUncopiedEntry() const;
    // Texts kept only here: never put into a field, copied or saved to the history.
    int keptOnlyHereCount() const;

    // A new entry with a new id; returns the id.
    QUuid append(const QString& text, std::shared_ptr<PushToTalkUsageAttempt> usageAttempt, bool reachedField = false);
    // Marks the entry copied and hands out its usage attempt, which leaves the entry.
    std::shared_ptr<PushToTalkUsageAttempt> markCopied(const QUuid& id);
    void markSaved(const QUuid& id);

signals:
    void countChanged();

private:
    qsizetype indexOf(const QUuid& id) const;

    QList<PTTPreviousTranscript> m_entries;
};

} // namespace quillvane
