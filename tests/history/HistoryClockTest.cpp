#include "history/HistoryClock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace quillvane {
namespace {

using namespace std::chrono_literals;

TEST(SystemHistoryClock, DatesInSecondsSince2001)
{
    const HistoryDate now = SystemHistoryClock().now();
    const QDateTime wall = QDateTime::currentDateTimeUtc();
    EXPECT_NEAR(now.secondsSinceReferenceDate,
                double(wall.toSecsSinceEpoch()) - double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch()),
                5.0);
    EXPECT_EQ(HistoryDate{0}.toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(SystemHistoryClock, SleepsForTheDuration)
{
    SystemHistoryClock clock;
    QObject owner;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(QCoro::waitFor(clock.sleep(1s, &owner)));
    EXPECT_GE(elapsed.elapsed(), 990);
}

TEST(SystemHistoryClock, WakesEarlyWhenTheOwnerGoes)
{
    SystemHistoryClock clock;
    auto* owner = new QObject;
    QTimer::singleShot(10, owner, [owner] { delete owner; });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(QCoro::waitFor(clock.sleep(3600s, owner)));
    EXPECT_LT(elapsed.elapsed(), 60000);
}

} // namespace
} // namespace quillvane
