// The statistics page ("专注记录") builds every figure again at each redraw: the store read, the
// totals, the habits, the week, the four monthly splits and the 60 rows. The focus tab reads the
// store for its today and week totals whenever it is shown. Both over a real focus box of 1,000,
// 5,000 and 20,000 sessions (about ten years at five a day), each session labelled with a device
// as after a few syncs. Goals at 5,000: the page under 8 ms, the tab under 2 ms.
//
//   page          the page's build: the sessions sorted as pointers and copied once, the device
//                 labels of the month's sessions and the listed rows picked out in one pass
//   page_naive    the obvious form: the device labels read and parsed for every session of the
//                 month and every listed row
//   tab_totals    the tab's two totals, read in place from the box
//   tab_totals_copied  the same over the sorted copy of every session (getFocusSessions)

#include "database/adapters/focus_session_adapter.h"
#include "database/adapters/stored_record.h"
#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "mod/focus/focus_stats.h"
#include "mod/focus/focus_stats_view.h"
#include "model/focus_device.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace {

using namespace std::chrono_literals;

const DateTime kFocusNow = DateTime::local(2025, 3, 19, 21, 0);

// A store on a scratch folder holding `count` sessions, five a day back from now.
class FocusFixture {
public:
    explicit FocusFixture(int count) : m_quarn(m_scheduler)
    {
        m_quarn.init(QFile::encodeName(m_dir.path()).toStdString());
        m_db = std::make_unique<DatabaseHelper>(m_quarn, std::make_shared<MemorySecureStore>(), m_dir.path());
        QCoro::waitFor(m_db->init());
        QMap<QString, QString> devices;
        const QString labels[] = {QStringLiteral("电脑"), QStringLiteral("手机"), QStringLiteral("平板")};
        for (int i = 0; i < count; ++i) {
            const DateTime start = kFocusNow.addDays(-(i / 5)).addSeconds(-3600 * (1 + 2 * (i % 5)));
            FocusSession s(QStringLiteral("s-%1").arg(i), i % 3 ? std::optional<QString>(QStringLiteral("t-%1").arg(i % 40)) : std::nullopt,
                           QStringLiteral("对象 %1").arg(i % 25), start, 25, 5,
                           i % 4 ? std::optional<QString>(QStringLiteral("C%1").arg(i % 12)) : std::nullopt);
            s.focusedTime = std::chrono::minutes(5 + i % 50);
            s.restTime = std::chrono::minutes(i % 6);
            s.rounds = i % 3;
            s.completed = i % 7 != 0;
            s.endedAt = start + s.focusedTime + s.restTime;
            // Straight into the box: saving through the helper would relabel every session as
            // this device's, one rewrite of the whole label table per session.
            QCoro::waitFor(DatabaseHelper::putAndWait(m_db->focusBox(), s.uid, storedValue(s)));
            devices.insert(s.uid, labels[i % 3]);
        }
        QCoro::waitFor(DatabaseHelper::putAndWait(m_db->optionsBox(), QString::fromLatin1(FocusDevice::kLabelsKey),
                                                  quarn::Value(FocusDevice::labelsToText(devices).toStdString())));
    }
    DatabaseHelper* db() { return m_db.get(); }

private:
    QTemporaryDir m_dir;
    quarn::InlineScheduler m_scheduler;
    quarn::QuarnImpl m_quarn;
    std::unique_ptr<DatabaseHelper> m_db;
};

FocusFixture& fixture(int count)
{
    static std::map<int, std::unique_ptr<FocusFixture>> made;
    auto& f = made[count];
    if (!f) {
        f = std::make_unique<FocusFixture>(count);
    }
    return *f;
}

void page(benchmark::State& state)
{
    FocusFixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        const FocusStatsView view = buildFocusStatsFromStore(f.db(), kFocusNow);
        benchmark::DoNotOptimize(view.entries.size());
    }
}

void pageNaive(benchmark::State& state)
{
    FocusFixture& f = fixture(int(state.range(0)));
    DatabaseHelper* db = f.db();
    for (auto _ : state) {
        const QList<FocusSession> sessions = db->getFocusSessions();
        FocusStatsSources sources;
        sources.deviceOf = [db](const QString& uid) { return FocusDevice::labelOf(*db, uid); };
        sources.courseName = [](const QString&) { return QStringLiteral("已不在课表里的课程"); };
        const FocusStatsView view = buildFocusStatsView(sessions, kFocusNow, sources);
        benchmark::DoNotOptimize(view.entries.size());
    }
}

void tabTotals(benchmark::State& state)
{
    FocusFixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        const FocusTodayWeek totals = focusTodayAndWeek(*f.db(), kFocusNow);
        benchmark::DoNotOptimize(totals.week);
    }
}

void tabTotalsCopied(benchmark::State& state)
{
    FocusFixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        const QList<FocusSession> sessions = f.db()->getFocusSessions();
        const DateTime tomorrow = FocusStats::nextDayOf(kFocusNow);
        benchmark::DoNotOptimize(FocusStats::totalBetween(sessions, FocusStats::dayOf(kFocusNow), tomorrow));
        benchmark::DoNotOptimize(FocusStats::totalBetween(sessions, FocusStats::startOfWeek(kFocusNow), tomorrow));
    }
}

BENCHMARK(page)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(pageNaive)->Name("page_naive")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(tabTotals)->Name("tab_totals")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(tabTotalsCopied)->Name("tab_totals_copied")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#endif
