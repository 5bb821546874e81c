#pragma once

#include "history/HistoryTypes.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace quillvane {

// Time for the history: the wall clock that dates records, and waits that keep
// counting while the machine sleeps. Tests advance their own.
class HistoryClock {
public:
    virtual ~HistoryClock() = default;

    [[nodiscard]] virtual HistoryDate now() const = 0;
    // Resumes with true once duration has passed, or early with false when owner is
    // destroyed or the wait cannot be set up. Main thread only.
    [[nodiscard]] virtual QCoro::Task<bool> sleep(std::chrono::seconds duration, const QObject* owner) = 0;
};

class SystemHistoryClock final : public HistoryClock {
public:
    HistoryDate now() const override;
    QCoro::Task<bool> sleep(std::chrono::seconds duration, const QObject* owner) override;
};

} // namespace quillvane
