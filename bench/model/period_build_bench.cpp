// Building the dated calendar periods of a student's semesters: 10 semesters of 40 weekly
// sessions over 16 weeks (about 6,400 periods). The student record asks every semester for its
// periods each time it is read, so a semester caches its list; the cold build is what a change
// of the timetable costs. Goal: under 10 ms for the cold build of all ten.
#include "model/semester.h"
#include "utils/json.h"

#include <benchmark/benchmark.h>

#include <QDate>

namespace {

Semester makeSemester(int index)
{
    const QDate start = QDate(2015, 9, 7).addDays(static_cast<qint64>(index) * 182);  // a Monday
    const QDate firstEnd = start.addDays(55);
    const QDate secondStart = start.addDays(56);
    const QDate secondEnd = start.addDays(111);
    Semester s(QStringLiteral("%1-%2秋冬").arg(2015 + index / 2).arg(2016 + index / 2));
    Json times = Json::array({Json::array()});
    for (int p = 0; p < 13; ++p) {
        const int begin = 8 * 60 + p * 55;
        auto hm = [](int m) { return QStringLiteral("%1:%2").arg(m / 60).arg(m % 60, 2, 10, QLatin1Char('0')).toStdString(); };
        times.push_back(Json::array({hm(begin), hm(begin + 45)}));
    }
    Json holidays = Json::object();
    holidays[start.addDays(24).toString(QStringLiteral("yyyyMMdd")).toStdString()] = "假日";
    Json exchanges = Json::object();
    exchanges[(start.addDays(26).toString(QStringLiteral("yyyyMMdd")) + start.addDays(33).toString(QStringLiteral("yyyyMMdd"))).toStdString()] = "调休";
    s.addKvuCalendar(Json{{"startEnd",
                           {start.toString(QStringLiteral("yyyyMMdd")).toStdString(),
                            firstEnd.toString(QStringLiteral("yyyyMMdd")).toStdString(),
                            secondStart.toString(QStringLiteral("yyyyMMdd")).toStdString(),
                            secondEnd.toString(QStringLiteral("yyyyMMdd")).toStdString()}},
                          {"sessionTime", times},
                          {"holiday", holidays},
                          {"exchange", exchanges}});
    for (int i = 0; i < 40; ++i) {
        Session session = Session::empty();
        session.id = QStringLiteral("C%1").arg(i);
        session.name = QStringLiteral("课程%1").arg(i);
        session.teacher = QStringLiteral("老师");
        session.location = QStringLiteral("松涛南7-%1").arg(100 + i);
        session.day = 1 + i % 5;
        const int first = 1 + (i / 5) % 6 * 2;
        session.time = {first, first + 1};
        session.oddWeek = true;
        session.evenWeek = true;
        session.firstHalf = true;
        session.secondHalf = true;
        s.addSession(makeSession(session), QStringLiteral("key"));
    }
    return s;
}

QList<Semester> semesters()
{
    QList<Semester> list;
    for (int i = 0; i < 10; ++i) {
        list.append(makeSemester(i));
    }
    return list;
}

// Every semester builds its list afresh (a refresh or a changed timetable).
void BM_BuildPeriods_TenSemesters(benchmark::State& state)
{
    const QList<Semester> list = semesters();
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
    for (const Semester& s : semesters()) {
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
    const QList<Semester> list = semesters();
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

BENCHMARK_MAIN();
