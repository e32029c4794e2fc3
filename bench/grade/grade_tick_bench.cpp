// One tick of a grade card in custom mode on the grade page ("成绩"): the tick flipped, the
// save of the whole selection started (the gateway's put into a real box on a scratch folder),
// the custom brief's two GPA calculations and the ticked count of every semester chip, as the
// page redraws them. Students of 60 and 400 grades over eight semesters, half of them ticked.
// Goal at 400: under 2 ms.
//
//   tick           the whole tick as above
//   tick_unsaved   the same without the save: the share of the figures alone

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "model/shared_values.h"
#include "page/scholar/grade_detail/grade_detail_controller.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

Scholar student(int gradeCount)
{
    Scholar s;
    constexpr int kSemesters = 8;
    for (int k = 0; k < kSemesters; ++k) {
        const int year = 2024 - k / 2;
        Semester semester(k % 2 == 0 ? QStringLiteral("%1-%2春夏").arg(year).arg(year + 1)
                                     : QStringLiteral("%1-%2秋冬").arg(year).arg(year + 1));
        for (int i = k; i < gradeCount; i += kSemesters) {
            Grade g;
            g.id = QStringLiteral("(%1-%2-%3)-C%4-00991%5-1").arg(year).arg(year + 1).arg(k % 2 + 1).arg(i, 4, 10, QLatin1Char('0')).arg(i);
            g.name = QStringLiteral("课程 %1").arg(i);
            g.credit = 1 + i % 4;
            g.fivePoint = 2 + (i % 31) / 10.0;
            g.fourPoint = g.fivePoint * 0.8;
            g.fourPointLegacy = std::min(4.0, g.fourPoint);
            g.hundredPoint = 60 + i % 40;
            g.gpaIncluded = i % 9 != 0;
            g.creditIncluded = true;
            semester.grades.append(g);
            s.grades[g.realId()].append(g);
        }
        semester.calculateGPA();
        s.semesters.append(semester);
    }
    return s;
}

class GradeFixture {
public:
    // Without the store the controller has no gateway and saves nothing.
    GradeFixture(int gradeCount, bool withStore) : m_quarn(m_scheduler), m_scholar(student(gradeCount))
    {
        if (withStore) {
            m_quarn.init(QFile::encodeName(m_dir.path()).toStdString());
            m_db = std::make_unique<DatabaseHelper>(m_quarn, std::make_shared<MemorySecureStore>(), m_dir.path());
            QCoro::waitFor(m_db->init());
        }
        controller = std::make_unique<GradeDetailController>(&m_scholar, m_db.get());
        controller->init();
        controller->setCustomMode(true);
        for (const Semester& s : controller->semestersWithGrades()) {
            for (int i = 0; i < s.grades.size(); i += 2) {
                controller->setTicked(s.grades.at(i).id, true);
            }
        }
    }

    QStringList ids() const
    {
        QStringList out;
        for (const Semester& s : controller->semestersWithGrades()) {
            for (const Grade& g : s.grades) {
                out.append(g.id);
            }
        }
        return out;
    }

    std::unique_ptr<GradeDetailController> controller;

private:
    QTemporaryDir m_dir;
    quarn::InlineScheduler m_scheduler;
    quarn::QuarnImpl m_quarn;
    ScholarHolder m_scholar;
    std::unique_ptr<DatabaseHelper> m_db;
};

// What the page reads after a tick: the custom brief and every chip's count.
void redraw(GradeDetailController& c, benchmark::State&)
{
    const QList<GradeBriefFigure> brief = c.customGpaBrief();
    benchmark::DoNotOptimize(brief);
    for (int i = 0; i < c.semesterCount(); ++i) {
        QVariantMap chip = c.chip(i);
        benchmark::DoNotOptimize(chip);
    }
}

void run(benchmark::State& state, bool withStore)
{
    GradeFixture f(static_cast<int>(state.range(0)), withStore);
    const QStringList ids = f.ids();
    qsizetype next = 0;
    for (auto _ : state) {
        f.controller->flipTick(ids.at(next++ % ids.size()));
        redraw(*f.controller, state);
    }
    QCoreApplication::processEvents();
}

void gradeTick(benchmark::State& state)
{
    run(state, true);
}

void tickUnsaved(benchmark::State& state)
{
    run(state, false);
}

}  // namespace

BENCHMARK(gradeTick)->Name("tick")->Arg(60)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(tickUnsaved)->Name("tick_unsaved")->Arg(60)->Arg(400)->Unit(benchmark::kMicrosecond);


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
