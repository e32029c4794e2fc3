/*
 * Builds the surroundings in which the grade pages run under test: a database in a temporary
 * directory, an in-memory secure store and a made-up student, registered with Locator where the
 * controllers look them up. The student record holds a raw pointer to the database helper, and so
 * does the Locator entry, so both must let go before the helper is destroyed. Closing and opening
 * the store again over the same directory and secure store stands in for a restart. Tests change
 * the record through its holder, whose refresh tells open pages, and read saved entries back
 * straight from the box.
 */
#include "grade_test_env.h"
#include "screen_render.h"
#include "testserver/run_sync.h"

#include "http/mock_spider.h"
#include "mod/option_controller.h"
#include "page/scholar/grade_detail/grade_detail_controller.h"
#include "page/scholar/grade_detail/weighted_gpa_controller.h"
#include "page/scholar/scholar_controller.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

Semester semesterOf(const QString& name, const QList<Grade>& grades)
{
    Semester s(name);
    s.grades = grades;
    s.calculateGPA();
    return s;
}

// An invalid QVariant means there is no database or no entry under the key, while an entry that is
// not a map comes back as a valid, empty map. Tests use the difference to tell "never saved" from
// "saved empty". Values other than bool and double are dropped.
QVariant storedMap(DatabaseHelper* db, const QString& key)
{
    if (!db) {
        return {};
    }
    const auto v = DatabaseHelper::read(db->customGpaBox(), key);
    if (!v) {
        return {};
    }
    QVariantMap out;
    if (const auto* map = v->as<quarn::ValueMap>()) {
        for (const auto& [k, value] : *map) {
            const auto* text = k.as<std::string>();
            const QString id = text ? QString::fromStdString(*text) : QString::fromStdString(k.toString());
            if (const auto* b = value.as<bool>()) {
                out.insert(id, *b);
            } else if (const auto* d = value.as<double>()) {
                out.insert(id, *d);
            }
        }
    }
    return out;
}

// One clock and timer source for the whole run, never destroyed: the press windows of pages that
// are only deleted later still hold handles into the source after a test has ended.
ManualClock& steppedClock()
{
    static auto* clock = new ManualClock();
    return *clock;
}

ManualTimerSource& steppedTimers()
{
    static auto* timers = new ManualTimerSource(steppedClock());
    return *timers;
}

}  // namespace

GradeTestEnv::GradeTestEnv(QObject* parent) : QObject(parent) {}

GradeTestEnv::~GradeTestEnv()
{
    // Also runs when a test has already torn down; the second pass finds nothing left to release.
    tearDown();
}

// Derives the other scales from the five-point grade: 3.0 gives 2.4 on both four-point scales and
// 60 + 24 = 84 of a hundred. The cap on the legacy scale only takes effect above 5.0.
Grade GradeTestEnv::grade(const QString& id, const QString& name, double credit, double fivePoint, bool major)
{
    Grade g;
    g.id = id;
    g.name = name;
    g.credit = credit;
    g.fivePoint = fivePoint;
    g.fourPoint = fivePoint * 0.8;
    g.fourPointLegacy = std::min(4.0, fivePoint * 0.8);
    g.hundredPoint = static_cast<int>(std::lround(60 + 8 * fivePoint));
    g.original = QString::number(g.hundredPoint);
    g.major = major;
    g.gpaIncluded = true;
    g.creditIncluded = true;
    return g;
}

// The tests rely on these numbers and on the order of the semesters. The first semester averages
// (4×5.0 + 10×4.0 + 6×3.0) / 20 = 3.90, with the pass/fail course left out; 2023-2024 gives
// (30×3.0 + 10×4.0) / 40 = 3.25 over its two semesters. The last semester has no grades, so that
// pages can be seen to skip it.
Scholar GradeTestEnv::fixtureStudent()
{
    Grade pass = grade(QStringLiteral("(2024-2025-2)-PPAE0010-0001-1"), QStringLiteral("形势与政策"), 1, 0);
    pass.original = QStringLiteral("合格");
    pass.gpaIncluded = false;
    const QList<Grade> spring25{
        grade(QStringLiteral("(2024-2025-2)-061B0020-0001-1"), QStringLiteral("线性代数"), 4, 5.0, true),
        grade(QStringLiteral("(2024-2025-2)-821T0150-0001-1"), QStringLiteral("大学物理"), 10, 4.0),
        grade(QStringLiteral("(2024-2025-2)-211G0280-0001-1"), QStringLiteral("程序设计"), 6, 3.0),
        pass,
    };
    const QList<Grade> spring24{grade(QStringLiteral("(2023-2024-2)-101G0030-0001-1"), QStringLiteral("工程图学"), 30, 3.0, true)};
    const QList<Grade> autumn23{grade(QStringLiteral("(2023-2024-1)-031E0020-0001-1"), QStringLiteral("中国近现代史纲要"), 10, 4.0)};
    const QList<Grade> autumn22{grade(QStringLiteral("(2022-2023-1)-401B0010-0001-1"), QStringLiteral("体育"), 2, 3.6)};

    Scholar s;
    s.semesters = {semesterOf(QStringLiteral("2024-2025春夏"), spring25), semesterOf(QStringLiteral("2023-2024春夏"), spring24),
                   semesterOf(QStringLiteral("2023-2024秋冬"), autumn23), semesterOf(QStringLiteral("2022-2023秋冬"), autumn22),
                   Semester(QStringLiteral("2021-2022春夏"))};
    for (const QList<Grade>* list : {&spring25, &spring24, &autumn23, &autumn22}) {
        for (const Grade& g : *list) {
            s.grades[g.realId()].append(g);
        }
    }
    return s;
}

Scholar GradeTestEnv::demoStudent()
{
    Scholar s;
    s._applyFetchResult(MockSpider::sampleResult());
    s.isLoggedIn = true;
    s.username = MockSpider::demoUsername();
    s.password = QStringLiteral("demo");
    return s;
}

ScholarHolder* GradeTestEnv::scholar() const
{
    return Locator::tryFind<ScholarHolder>(SharedTags::scholar);
}

void GradeTestEnv::setUp(const QString& student)
{
    // Lets one environment be set up repeatedly, each time with an empty directory.
    tearDown();
    m_dir = std::make_unique<QTemporaryDir>();
    QDir(m_dir->path()).mkpath(QStringLiteral("Documents"));
    m_secure = std::make_shared<MemorySecureStore>();
    open();
    // The one-time tutorial invitation would otherwise come up over the app in the in-app tests.
    runSync(DatabaseHelper::putAndWait(m_db->optionsBox(), QStringLiteral("tutorialIntroPrompted"), quarn::Value(true)));
    Locator::put(m_db->getOption(), SharedTags::option);
    Locator::put(std::make_unique<ScholarHolder>(), SharedTags::scholar);
    Locator::put(std::make_unique<FuseHolder>(), SharedTags::fuse);
    setStudent(student);
}

// "demo" and "none" select the sample and the empty student; any other text gives the fixture.
void GradeTestEnv::setStudent(const QString& student)
{
    ScholarHolder* holder = scholar();
    if (!holder) {
        return;
    }
    Scholar s = student == QLatin1String("demo") ? demoStudent() : student == QLatin1String("none") ? Scholar() : fixtureStudent();
    // Set before the refresh, so that listeners already see a record with its database.
    s.db = m_db.get();
    holder->value() = std::move(s);
    holder->refresh();
}

void GradeTestEnv::open()
{
    const QString documents = m_dir->filePath(QStringLiteral("Documents"));
    m_quarn = std::make_unique<quarn::QuarnImpl>(m_scheduler);
    m_quarn->init(QFile::encodeName(documents).toStdString());
    m_db = std::make_unique<DatabaseHelper>(*m_quarn, m_secure, documents);
    runSync(m_db->init());
    // The empty deleter leaves ownership with m_db; Locator's pointer would dangle if the entry
    // outlived it.
    Locator::put(std::shared_ptr<DatabaseHelper>(m_db.get(), [](DatabaseHelper*) {}), SharedTags::db);
}

void GradeTestEnv::closeStore()
{
    Locator::remove<DatabaseHelper>(SharedTags::db);
    if (m_quarn) {
        // Lets events already queued run while the boxes are still open.
        settle();
        for (const QString& name : DatabaseHelper::boxNames()) {
            if (auto box = m_quarn->getBoxWithoutCheckInternal(name.toStdString())) {
                box->close();
            }
        }
    }
    // Matters for reopen(), where the record outlives the helper; in tearDown() the holder has
    // already been removed.
    if (ScholarHolder* holder = scholar()) {
        holder->value().db = nullptr;
    }
    // The helper was built on a reference to the store, so it goes first.
    m_db.reset();
    m_quarn.reset();
}

// Keeps the directory, the secure store and the student, and only points the record at the new
// helper, without a refresh.
void GradeTestEnv::reopen()
{
    if (!m_dir) {
        return;
    }
    closeStore();
    open();
    if (ScholarHolder* holder = scholar()) {
        holder->value().db = m_db.get();
    }
}

void GradeTestEnv::tearDown()
{
    // Controllers go before the record, settings and database they work on.
    Locator::remove<GradeDetailController>();
    Locator::remove<WeightedGpaController>();
    // The in-app tests' tabs register these over the record and settings about to go.
    Locator::remove<OptionController>(OptionController::locatorTag);
    Locator::remove<ScholarController>();
    Locator::remove<FuseHolder>(SharedTags::fuse);
    Locator::remove<ScholarHolder>(SharedTags::scholar);
    Locator::remove<Option>(SharedTags::option);
    closeStore();
    m_secure.reset();
    m_dir.reset();
    if (m_stepped) {
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        m_stepped = false;
    }
}

// Cuts the list afresh from the fixture, so a later call can bring semesters back: 0 empties it,
// then 4 restores the four with grades. A negative count acts as 0, and one above five keeps all
// five.
void GradeTestEnv::keepSemesters(int count)
{
    ScholarHolder* holder = scholar();
    if (!holder) {
        return;
    }
    holder->value().semesters = fixtureStudent().semesters.mid(0, std::max(0, count));
    holder->refresh();
}

QVariant GradeTestEnv::storedSelection() const
{
    return storedMap(m_db.get(), QStringLiteral("selectList"));
}

QVariant GradeTestEnv::storedWeights() const
{
    return storedMap(m_db.get(), QStringLiteral("weightedGpa"));
}

// Stores plain text, which lets a test put an entry of the wrong kind where a map is expected.
void GradeTestEnv::storeRaw(const QString& key, const QString& text)
{
    if (m_db) {
        runSync(DatabaseHelper::putAndWait(m_db->customGpaBox(), key, quarn::Value(text.toStdString())));
    }
}

// Stays in force until tearDown(); until this is called, advance() does nothing.
void GradeTestEnv::useSteppedTimers()
{
    Clock::install(&steppedClock());
    TimerSource::install(&steppedTimers());
    m_stepped = true;
}

void GradeTestEnv::advance(int ms)
{
    if (m_stepped) {
        steppedTimers().advance(std::chrono::milliseconds(ms));
    }
}

void GradeTestEnv::settle()
{
    // Handling one event may post another, so a few passes are made; the fixed number keeps the
    // wait bounded.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

QString GradeTestEnv::screensFolder() const
{
    const QString folder =
        screenshotDir() + QStringLiteral("/grade_pages");
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

// Ids come in the record's order; a semester out of range, or no student, gives an empty list.
QStringList GradeTestEnv::gradeIds(int semester) const
{
    QStringList ids;
    const ScholarHolder* holder = scholar();
    if (holder && semester >= 0 && semester < holder->value().semesters.size()) {
        for (const Grade& g : holder->value().semesters.at(semester).grades) {
            ids.append(g.id);
        }
    }
    return ids;
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_grade_test_env.cpp"
