#pragma once

#include "dictation/PushToTalkKeySource.h"

#include <memory>
#include <vector>

namespace quillvane {

// Several ways of watching the key, tried in order until one works: the first that
// listens is the key source; when none does, the reason names why each could not.
// A way alongside them (the desktop's own bindings running a command) works beside
// whichever listens, and keeps the key working when none does.
class KeySourceChain : public PushToTalkKeySource {
    Q_OBJECT

public:
    explicit KeySourceChain(std::vector<std::unique_ptr<PushToTalkKeySource>> sources,
                            std::unique_ptr<PushToTalkKeySource> alongside = nullptr, QObject* parent = nullptr);

    bool hasAccess() const override;
    // Asks each way in order until one is granted.
    QCoro::Task<bool> requestAccess() override;
    void start() override;
    void stop() override;
    void setKey(const QByteArray& keyName) override;
    // The listening way records; else the first that can.
    bool startRecordingKey() override;
    void stopRecordingKey() override;

private:
    void tryFrom(std::size_t index);
    void followActive();
    void followAlongside();
    void noneListens(State state, const QString& reason);
    bool alongsideListens() const;

    std::vector<std::unique_ptr<PushToTalkKeySource>> m_sources;
    std::unique_ptr<PushToTalkKeySource> m_alongside;
    // The source being started or listening; past the end when none is.
    std::size_t m_active;
    QStringList m_reasons;
    quint64 m_reports = 0;
};

} // namespace quillvane
