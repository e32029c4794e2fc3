// The iCalendar text of every semester of the ten-semester student (about 6,400 events), with
// the periods already built and kept by the semesters, as a second export finds them. Goal:
// under 100 ms.
#include "mod/sync/calendar_to_ical.h"
#include "model/scholar.h"
#include "ten_semester_student.h"

#include <benchmark/benchmark.h>

namespace {

void BM_IcalFromScholar_AllSemesters(benchmark::State& state)
{
    Scholar scholar;
    scholar.isLoggedIn = true;
    scholar.semesters = ten_semesters::semesters();
    for (const Semester& s : scholar.semesters) {
        s.periods();
    }
    qsizetype size = 0;
    for (auto _ : state) {
        const QString text = CalendarToIcal::generateIcalFromScholar(QStringLiteral("课程表-完整版"), scholar, true);
        size = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["events"] = static_cast<double>(scholar.periods().size());
    state.counters["chars"] = static_cast<double>(size);
}
BENCHMARK(BM_IcalFromScholar_AllSemesters)->Unit(benchmark::kMillisecond);

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
BENCHMARK_MAIN();
#endif
