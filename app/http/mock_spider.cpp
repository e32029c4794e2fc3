/*
 * Plays a student's account for one fixed user name, with pauses in place of network waits. A
 * refresh first hands the practice snapshot to the base class and then returns the result tuple,
 * both built by static methods that need no account or pause.
 */
#include "http/mock_spider.h"

#include "http/mock_spider_data.h"
#include "model/grade.h"
#include "model/practice_score_item.h"
#include "model/practice_score_snapshot.h"
#include "model/semester.h"
#include "model/todo.h"
#include "services/refresh_diagnostic_context.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

const QString& MockSpider::demoUsername()
{
    // `isDemoAccount` compares with this exact text, so changing it changes which account gets the
    // sample data.
    static const QString name = QStringLiteral("3917253846");
    return name;
}

bool MockSpider::isDemoAccount(const QString& username)
{
    return username == demoUsername();
}

MockSpider::MockSpider(QString username, QString password) : UgrsSpider(std::move(username), std::move(password))
{
}

QCoro::Task<LoginResult> MockSpider::login()
{
    co_await keepRefreshContext(delay(kLoginDelay));
    co_return LoginResult{std::nullopt, std::nullopt};
}

QCoro::Task<RefreshResult> MockSpider::getEverything(ProgressCallback onProgress)
{
    Q_UNUSED(onProgress);
    co_await keepRefreshContext(delay(kRefreshDelay));
    _usePracticeSnapshot(samplePractice());
    co_return sampleResult();
}

PracticeScoreSnapshot MockSpider::samplePractice()
{
    QList<PracticeScoreItem> items;
    for (const Json& entry : MockSpiderData::demoPracticeItems()) {
        items.append(PracticeScoreItem::fromJson(entry));
    }
    return PracticeScoreSnapshot::sztz(std::move(items), PracticeDataSource::sztzLive, false, Clock::now())
        .resolve(std::nullopt, std::nullopt);
}

RefreshResult MockSpider::sampleResult()
{
    RefreshResult result;
    result.item1 = {std::nullopt, std::nullopt};
    // Seven null texts, one per module, report that each of them succeeded.
    result.item2 = QList<FailureText>(7, std::nullopt);

    result.item3 = {Semester::fromJson(MockSpiderData::demoSemester())};

    const Json grades = MockSpiderData::demoGrades();
    const QStringList majors = MockSpiderData::demoMajorGradeIds();
    for (const Json& entry : grades) {
        // An entry that does not convert to a map is left out without an error.
        if (const auto map = asStringMap(entry)) {
            Grade grade = Grade::fromJson(*map);
            // As the undergraduate spider marks the grades its major query returned.
            grade.major = majors.contains(grade.id);
            result.item4.append(grade);
        }
    }

    // Written out, not computed from `item4`, so a change to the sample grades has to be carried
    // over here by hand. `item6` is not set and keeps its default.
    result.item5 = {4.631297709923665, 131.0};
    result.item7 = Todo::getAllFromCourses(MockSpiderData::demoHomework());
    return result;
}
