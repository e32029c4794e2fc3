// Building the dated calendar periods of a student's semesters: 10 semesters of 40 weekly
// sessions over 16 weeks (about 6,400 periods). The student record asks every semester for its
// periods each time it is read, so a semester caches its list; the cold build is what a change
// of the timetable costs. Goal: under 10 ms for the cold build of all ten.
#include "model/semester.h"
#include "ten_semester_student.h"

#include <benchmark/benchmark.h>

#include <QDate>

namespace {

// Every semester builds its list afresh (a refresh or a changed timetable).
void BM_BuildPeriods_TenSemesters(benchmark::State& state)
{
    const QList<Semester> list = ten_semesters::semesters();
    std::size_t count = 0;
    for (auto _ : state) {
        count = 0;
        for (const Semester& s : list) {
            const QList<Period> periods = s.buildPeriods();
            count += static_cast<std::size_t>(periods.size());
            benchmark::DoNotOptimize(periods.constData());
        }
    }
    state.counters["periods"] = static_cast<double>(count);
}
BENCHMARK(BM_BuildPeriods_TenSemesters)->Unit(benchmark::kMillisecond);

// The obvious alternative to the builder's per-day offsets: asking the zone for every class
// start and end (2 conversions per period, same dates and clock times).
void BM_ZoneConversionPerPeriod_TenSemesters(benchmark::State& state)
{
    QList<std::pair<QDate, QTime>> stamps;
    for (const Semester& s : ten_semesters::semesters()) {
        for (const Period& p : s.buildPeriods()) {
            stamps.append({p.startTime.date(), p.startTime.time()});
            stamps.append({p.endTime.date(), p.endTime.time()});
        }
    }
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& [date, time] : stamps) {
            sum += DateTime::fromDateAndTime(date, time).microsecondsSinceEpoch();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["conversions"] = static_cast<double>(stamps.size());
}
BENCHMARK(BM_ZoneConversionPerPeriod_TenSemesters)->Unit(benchmark::kMillisecond);

// What a reader pays once the lists are built: the cached list of every semester.
void BM_CachedPeriods_TenSemesters(benchmark::State& state)
{
    const QList<Semester> list = ten_semesters::semesters();
    for (const Semester& s : list) {
        s.periods();
    }
    for (auto _ : state) {
        for (const Semester& s : list) {
            benchmark::DoNotOptimize(s.periods().get());
        }
    }
}
BENCHMARK(BM_CachedPeriods_TenSemesters)->Unit(benchmark::kMicrosecond);

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
BENCHMARK_MAIN();
#endif
