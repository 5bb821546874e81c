#include "dictation/PreservedTranscriptsModel.h"

#include <algorithm>

namespace quillvane {

int PreservedTranscriptsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant PreservedTranscriptsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PTTPreviousTranscript& transcript = m_entries.at(index.row());
    switch (role) {
    case IdRole:
        return transcript.id;
    case Qt::DisplayRole:
    case TextRole:
        return transcript.text;
    case WasCopiedRole:
        return transcript.wasCopied;
    case WasSavedRole:
        return transcript.wasSaved;
    default:
        return {};
    }
}

QHash<int, QByteArray> PreservedTranscriptsModel::roleNames() const
{
    return {{IdRole, "transcriptId"}, {TextRole, "text"}, {WasCopiedRole, "wasCopied"}, {WasSavedRole, "wasSaved"}};
}

std::optional<PTTPreviousTranscript> PreservedTranscriptsModel::entry(const QUuid& id) const
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return m_entries.at(index);
}

bool PreservedTranscriptsModel::hasUncopiedEntry() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const auto& entry) { return !entry.wasCopied; });
}

int PreservedTranscriptsModel::keptOnlyHereCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const auto& entry) { return !entry.wasCopied && !entry.reachedField && !entry.wasSaved; }));
}

QUuid PreservedTranscriptsModel::append(const QString& text, std::shared_ptr<PushToTalkUsageAttempt> usageAttempt,
                                        bool reachedField)
{
    const QUuid id = QUuid::createUuid();
    beginInsertRows({}, count(), count());
    m_entries.append({id, text, false, reachedField, false, std::move(usageAttempt)});
    endInsertRows();
    emit countChanged();
    return id;
}

std::shared_ptr<PushToTalkUsageAttempt> PreservedTranscriptsModel::markCopied(const QUuid& id)
{
    const qsizetype row = indexOf(id);
    if (row < 0)
        return nullptr;
    PTTPreviousTranscript& transcript = m_entries[row];
    std::shared_ptr<PushToTalkUsageAttempt> attempt = std::exchange(transcript.usageAttempt, nullptr);
    if (!transcript.wasCopied) {
        transcript.wasCopied = true;
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed, {WasCopiedRole});
    }
    return attempt;
}

void PreservedTranscriptsModel::markSaved(const QUuid& id)
{
    const qsizetype row = indexOf(id);
    if (row < 0 || m_entries[row].wasSaved)
        return;
    m_entries[row].wasSaved = true;
    const QModelIndex changed = index(int(row));
    emit dataChanged(changed, changed, {WasSavedRole});
}

qsizetype PreservedTranscriptsModel::indexOf(const QUuid& id) const
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& entry) { return entry.id == id; });
    return found == m_entries.end() ? -1 : qsizetype(found - m_entries.begin());
}

} // namespace quillvane
