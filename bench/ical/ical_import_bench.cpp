// The iCalendar import of every semester of the ten-semester student (about 6,400 events, the
// program's own export): reading the text, planning against an empty list and against a list
// that already holds every task, and the whole import as the settings action runs it. Goal:
// reading and planning together under 150 ms. libical reading the same text is the yardstick.
#include "mod/sync/calendar_to_ical.h"
#include "mod/sync/ical_importer.h"
#include "model/scholar.h"
#include "ten_semester_student.h"

#include <benchmark/benchmark.h>
#include <libical/ical.h>

namespace {

const QString& exportText()
{
    static const QString text = [] {
        Scholar scholar;
        scholar.isLoggedIn = true;
        scholar.semesters = ten_semesters::semesters();
        return CalendarToIcal::generateIcalFromScholar(QStringLiteral("课程表-完整版"), scholar, true);
    }();
    return text;
}

void BM_ParseIcal(benchmark::State& state)
{
    const QString& text = exportText();
    qsizetype events = 0;
    for (auto _ : state) {
        const QList<IcalEvent> parsed = IcalImporter::parseIcal(text);
        events = parsed.size();
        benchmark::DoNotOptimize(parsed.constData());
    }
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_ParseIcal)->Unit(benchmark::kMillisecond);

void BM_PlanIntoEmptyList(benchmark::State& state)
{
    const QList<IcalEvent> events = IcalImporter::parseIcal(exportText());
    for (auto _ : state) {
        const IcalImportPlan plan = IcalImporter::plan(events, {});
        benchmark::DoNotOptimize(plan.newTasks.constData());
    }
    state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_PlanIntoEmptyList)->Unit(benchmark::kMillisecond);

void BM_PlanAgainstImported(benchmark::State& state)
{
    const QList<IcalEvent> events = IcalImporter::parseIcal(exportText());
    QSet<QString> existing;
    for (const Task& t : IcalImporter::plan(events, {}).newTasks) {
        existing.insert(t.uid);
    }
    for (auto _ : state) {
        const IcalImportPlan plan = IcalImporter::plan(events, existing);
        benchmark::DoNotOptimize(plan.skipped.constData());
    }
}
BENCHMARK(BM_PlanAgainstImported)->Unit(benchmark::kMillisecond);

// What the action does between the file's bytes and the preview: decode, read, plan.
void BM_DecodeParseAndPlan(benchmark::State& state)
{
    const QByteArray bytes = exportText().toUtf8();
    for (auto _ : state) {
        const QString text = QString::fromUtf8(bytes);
        const IcalImportPlan plan = IcalImporter::plan(IcalImporter::parseIcal(text), {});
        benchmark::DoNotOptimize(plan.newTasks.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeParseAndPlan)->Unit(benchmark::kMillisecond);

void BM_LibicalParse(benchmark::State& state)
{
    const QByteArray bytes = exportText().toUtf8();
    for (auto _ : state) {
        icalcomponent* cal = icalparser_parse_string(bytes.constData());
        benchmark::DoNotOptimize(cal);
        icalcomponent_free(cal);
    }
}
BENCHMARK(BM_LibicalParse)->Unit(benchmark::kMillisecond);

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
BENCHMARK_MAIN();
#endif
