// The timetable page and the exam list in an offscreen window on the software scene graph, over
// a 10-semester student (the demo semester under ten names, as bench/startup/startup_store
// writes it). One step is one choice, from the change of the chosen semester or half-term (what
// a tap on a chip or a half-term card does) to the next drawn frame (goal: under 16 ms a step):
//
//   schedule_step    every chip × both half-terms of the timetable, in turn
//   exam_list_step   every chip of the exam list, in turn

#include "../common/gui_bench_main.h"
#include "boot/ui_setup.h"
#include "design/qml_module.h"
#include "http/mock_spider.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "page/scholar/course_schedule/course_schedule_controller.h"
#include "page/scholar/exam_list/exam_list_controller.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

constexpr int kPageSemesters = 10;

QString semesterName(int i)
{
    const int year = 2025 - i / 2;
    return i % 2 == 0 ? QStringLiteral("%1-%2秋冬").arg(year).arg(year + 1)
                      : QStringLiteral("%1-%2春夏").arg(year - 1).arg(year);
}

void registerStudent()
{
    if (Locator::isRegistered<ScholarHolder>(SharedTags::scholar)) {
        return;
    }
    RefreshResult sample = MockSpider::sampleResult();
    const Json stored = sample.item3.value(0, Semester(QStringLiteral("样例"))).toJson();
    QList<Semester> list;
    for (int i = 0; i < kPageSemesters; ++i) {
        Json copy = stored;
        copy["name"] = toStdString(semesterName(i));
        list.append(Semester::fromJson(copy));
    }
    auto holder = std::make_unique<ScholarHolder>();
    holder->value().semesters = list;
    holder->value().isLoggedIn = true;
    Locator::put(std::move(holder), SharedTags::scholar);
}

// A window showing `page` with `properties`; null when it did not load.
std::unique_ptr<QQuickView> show(const QString& page, const QVariantMap& properties)
{
    auto view = std::make_unique<QQuickView>();
    UiSetup::prepare(*view->engine());
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(600, 1200);
    view->setInitialProperties(properties);
    view->setSource(QmlModule::url(page));
    if (view->status() != QQuickView::Ready || !view->rootObject()) {
        return nullptr;
    }
    view->show();
    return view;
}

// Runs `change` and waits for the frame that shows it; the time taken in seconds.
double stepToFrame(QQuickView& view, const std::function<void()>& change)
{
    QEventLoop loop;
    const auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    change();
    // A choice whose change lies off screen (a chip scrolled out of the strip, the same exams)
    // would otherwise draw no frame at all.
    view.update();
    loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QObject::disconnect(connection);
    return seconds;
}

void settle(QQuickView& view)
{
    stepToFrame(view, [&view] { view.update(); });
}

void schedule_step(benchmark::State& state)
{
    registerStudent();
    const auto view = show(QStringLiteral("page/scholar/course_schedule/CourseSchedulePage.qml"),
                           {{QStringLiteral("semesterName"), semesterName(0)}, {QStringLiteral("firstHalf"), true}});
    if (!view) {
        state.SkipWithError("the timetable page did not load");
        return;
    }
    auto* controller = view->rootObject()->property("controller").value<CourseScheduleController*>();
    settle(*view);
    // Even steps tap the next chip, odd steps the other half-term: every chip with both halves.
    int step = 0;
    for (auto _ : state) {
        const bool chipStep = step % 2 == 0;
        const int chip = (step / 2 + 1) % kPageSemesters;
        ++step;
        state.SetIterationTime(stepToFrame(*view, [controller, chip, chipStep] {
            if (chipStep) {
                controller->setSemesterIndex(chip);
            } else {
                controller->setFirstOrSecondSemester(!controller->firstOrSecondSemester());
            }
        }));
    }
}

void exam_list_step(benchmark::State& state)
{
    registerStudent();
    const auto view = show(QStringLiteral("page/scholar/exam_list/ExamListPage.qml"),
                           {{QStringLiteral("semesterName"), semesterName(0)}});
    if (!view) {
        state.SkipWithError("the exam list did not load");
        return;
    }
    auto* controller = view->rootObject()->property("controller").value<ExamListController*>();
    settle(*view);
    int step = 0;
    for (auto _ : state) {
        const int chip = ++step % kPageSemesters;
        state.SetIterationTime(stepToFrame(*view, [controller, chip] { controller->setSemesterIndex(chip); }));
    }
}

BENCHMARK(schedule_step)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(exam_list_step)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
int main(int argc, char** argv)
{
    return runGuiBenchmarks(argc, argv);
}
#endif
