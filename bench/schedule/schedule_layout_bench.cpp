// The timetable's layout of the dense week (dense_week.h: 73 sessions over every period of seven
// days, with same-course merges and two- and three-course conflicts), as the grid builds it at
// every change of the semester, the half-term or the student record (goal: under 0.5 ms):
//
//   week_layout_json   the seven columns' cards, entries copied through the stored JSON form
//   week_layout_value  the same with plain value copies of the entries
//   week_card_texts    the titles and subtitles of all cards of the week (layout not counted)

#include "dense_week.h"
#include "page/scholar/course_schedule/course_card_text.h"
#include "page/scholar/course_schedule/course_schedule_layout.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

QList<QList<SessionPtr>> week()
{
    static const Semester semester = dense_week::semester();
    return semester.firstHalfTimetable();
}

void layout(benchmark::State& state, CourseScheduleLayout::SessionCopy copy)
{
    const QList<QList<SessionPtr>> byDay = week();
    qsizetype cards = 0;
    for (auto _ : state) {
        cards = 0;
        for (int day = 1; day <= 7; ++day) {
            const QList<CourseScheduleLayout::PlacedCard> column =
                CourseScheduleLayout::_buildCourseScheduleByDayOfWeek(byDay, day, 560.0, copy);
            cards += column.size();
            benchmark::DoNotOptimize(column.constData());
        }
    }
    state.counters["cards"] = double(cards);
}

void week_layout_json(benchmark::State& state)
{
    layout(state, CourseScheduleLayout::SessionCopy::json);
}

void week_layout_value(benchmark::State& state)
{
    layout(state, CourseScheduleLayout::SessionCopy::value);
}

void week_card_texts(benchmark::State& state)
{
    const QList<QList<SessionPtr>> byDay = week();
    QList<QList<Session>> groups;
    for (int day = 1; day <= 7; ++day) {
        const QList<CourseScheduleLayout::PlacedCard> column = CourseScheduleLayout::_buildCourseScheduleByDayOfWeek(
            byDay, day, 560.0, CourseScheduleLayout::SessionCopy::value);
        for (const CourseScheduleLayout::PlacedCard& card : column) {
            groups.append(card.sessions);
        }
    }
    for (auto _ : state) {
        for (const QList<Session>& g : groups) {
            const CourseCardText text = CourseCardText::of(g, false);
            benchmark::DoNotOptimize(text.title.constData());
        }
    }
    state.counters["cards"] = double(groups.size());
}

BENCHMARK(week_layout_json)->Unit(benchmark::kMicrosecond);
BENCHMARK(week_layout_value)->Unit(benchmark::kMicrosecond);
BENCHMARK(week_card_texts)->Unit(benchmark::kMicrosecond);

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
