/*
 * Builds fixed sample records and turns stored values into JSON, so that two sets of records can
 * be compared field by field. The model builders feed recordEntries and focusEntries, which wrap
 * the models as quarn values under string keys. Going the other way, dump picks a branch by the
 * value's kind, then by its stored type, and hands models to the helpers in detail. The samples
 * come from literals, not from the clock or random numbers, so a later call or a second process
 * builds the same fields again. appRegistry holds the one piece of shared state, a registry filled
 * on first use.
 */
#pragma once

#include "database/adapters/app_adapters.h"
#include "database/adapters/stored_values.h"
#include "model/course_id_map.h"
#include "model/exam.h"
#include "model/focus_session.h"
#include "model/fuse.h"
#include "model/grade.h"
#include "model/period.h"
#include "model/practice_score_item.h"
#include "model/scholar.h"
#include "model/task.h"
#include "utils/json.h"

#include <quarn/type_registry_impl.h>
#include <quarn/value.h>

#include <QList>

#include <stdexcept>
#include <string>
#include <vector>

// Shared by the adapter tests, including the run of the test program that reopens their box
// files as a second process.
namespace storedtest {

inline constexpr const char* kRecordsBox = "records";
inline constexpr const char* kFocusBox = "dbFocus";

using namespace std::chrono_literals;


// The registry is built on the first call and handed out by reference afterwards. It is held by a
// raw pointer and not deleted, so the reference stays usable while other statics are destroyed at
// exit.
inline quarn::TypeRegistryImpl& appRegistry()
{
    static quarn::TypeRegistryImpl* registry = [] {
        auto* r = new quarn::TypeRegistryImpl;
        r->registerInternalAdapters();
        // A throw here leaves the static uninitialised, so a later call runs the lambda again
        // instead of handing out a half-filled registry.
        if (!registerAppAdapters(*r)) {
            throw std::runtime_error("registering the adapters failed");
        }
        return r;
    }();
    return *registry;
}

namespace detail {

inline Json text(const QString& s)
{
    return toStdString(s);
}

// An absent text becomes JSON null while a present but empty one becomes "", so a dump tells the
// two apart.
inline Json optText(const std::optional<QString>& s)
{
    return s ? text(*s) : Json();
}

// Writes the instant together with its UTC flag. Two times at the same instant, one local and one
// UTC, therefore dump differently, and a round trip that loses the flag is noticed.
inline Json timeJson(const DateTime& t)
{
    return Json::array({t.microsecondsSinceEpoch(), t.isUtc() ? "utc" : "local"});
}

inline Json optTimeJson(const std::optional<DateTime>& t)
{
    return t ? timeJson(*t) : Json();
}

inline Json texts(const QStringList& list)
{
    // Starting from an array makes an empty list dump as [] rather than null, which stands for an
    // absent value here.
    Json out = Json::array();
    for (const QString& s : list) {
        out.push_back(text(s));
    }
    return out;
}

inline Json dumpAttachment(const TaskAttachment& a)
{
    return Json{{"name", text(a.name)}, {"path", text(a.path)}, {"size", a.size}};
}

// The list holds pointers that are dereferenced without a check, so every entry must be non-null.
// What is dumped is the content, not the identity of the pointer.
inline Json dumpAttachments(const TaskAttachmentList& list)
{
    Json out = Json::array();
    for (const auto& a : list) {
        out.push_back(dumpAttachment(*a));
    }
    return out;
}

inline Json dumpComment(const TaskComment& c)
{
    return Json{{"content", text(c.content)}, {"time", timeJson(c.time)}};
}

// Optional fields that are unset come out as null. The reminder is wrapped by hand because a
// reminder of 0 minutes has to stay 0 and not look like no reminder.
inline Json dumpSubTask(const SubTask& s)
{
    // The priority is written as its number, so renumbering the enum changes the dump even when
    // the names stay.
    return Json{{"uid", text(s.uid)},
                {"title", text(s.title)},
                {"done", s.done},
                {"description", text(s.description)},
                {"endTime", optTimeJson(s.endTime)},
                {"priority", int(s.priority)},
                {"tags", texts(s.tags)},
                {"attachments", dumpAttachments(s.attachments)},
                {"location", text(s.location)},
                {"startTime", optTimeJson(s.startTime)},
                {"reminderMinutes", s.reminderMinutes ? Json(*s.reminderMinutes) : Json()}};
}

// sourceUid, lastUpdateTime and fromUid may be missing and then dump as null; the other fields are
// written as they are.
inline Json dumpPeriod(const Period& p)
{
    return Json{{"uid", text(p.uid)},
                {"sourceUid", optText(p.sourceUid)},
                {"type", int(p.type)},
                {"description", text(p.description)},
                {"startTime", timeJson(p.startTime)},
                {"endTime", timeJson(p.endTime)},
                {"location", text(p.location)},
                {"summary", text(p.summary)},
                {"lastUpdateTime", optTimeJson(p.lastUpdateTime)},
                {"fromUid", optText(p.fromUid)}};
}

// Durations are written as raw tick counts, without rounding to minutes or seconds, so a loss of
// precision shows up as a different number.
inline Json dumpFocus(const FocusSession& s)
{
    return Json{{"uid", text(s.uid)},
                {"taskUid", optText(s.taskUid)},
                {"label", text(s.label)},
                {"startedAt", timeJson(s.startedAt)},
                {"endedAt", optTimeJson(s.endedAt)},
                {"focusedTime", s.focusedTime.count()},
                {"restTime", s.restTime.count()},
                {"rounds", s.rounds},
                {"workMinutes", s.workMinutes},
                {"restMinutes", s.restMinutes},
                {"completed", s.completed},
                {"courseId", optText(s.courseId)}};
}

inline Json dumpScholar(const Scholar& s)
{
    // The stored form, plus what the stored form implies about the account.
    return Json{{"json", s.toJson()},
                {"isLoggedIn", s.isLoggedIn},
                {"username", optText(s.username)},
                {"password", optText(s.password)}};
}

}  // namespace detail

using namespace detail;

// A comparison sees just the fields listed here: one added to Task without an entry in this object
// could be lost in storage and the dumps would still match. Subtasks and comments are gathered
// into arrays first, in list order, so a changed order is a difference too.
inline Json dumpTask(const Task& t)
{
    Json subtasks = Json::array();
    for (const SubTask& s : t.subtasks) {
        subtasks.push_back(dumpSubTask(s));
    }
    Json comments = Json::array();
    for (const TaskComment& c : t.comments) {
        comments.push_back(dumpComment(c));
    }
    return Json{{"uid", text(t.uid)},
                {"status", int(t.status)},
                {"description", text(t.description)},
                {"timeSpent", t.timeSpent.count()},
                {"endTime", timeJson(t.endTime)},
                {"location", text(t.location)},
                {"summary", text(t.summary)},
                {"type", int(t.type)},
                {"startTime", timeJson(t.startTime)},
                {"repeatType", int(t.repeatType)},
                {"repeatPeriod", t.repeatPeriod},
                {"repeatEndsTime", timeJson(t.repeatEndsTime)},
                {"fromUid", optText(t.fromUid)},
                {"subtasks", subtasks},
                {"priority", int(t.priority)},
                {"reminderEnabled", t.reminderEnabled},
                {"reminderTime", optTimeJson(t.reminderTime)},
                {"attachments", dumpAttachments(t.attachments)},
                {"comments", comments},
                {"tags", texts(t.tags)},
                {"starred", t.starred},
                {"createdAt", optTimeJson(t.createdAt)},
                {"updatedAt", optTimeJson(t.updatedAt)},
                {"courseId", optText(t.courseId)}};
}

// Simple kinds are dumped in the switch, and objects leave it to be matched by type below. Ints
// and doubles carry a label so that 1 and 1.0, which can compare equal as JSON numbers, stay
// different.
inline Json dump(const quarn::Value& v)
{
    using K = quarn::Value::Kind;
    switch (v.kind()) {
    case K::Null: return Json();
    case K::Int: return Json{{"int", *v.as<int64_t>()}};
    case K::Double: return Json{{"double", *v.as<double>()}};
    case K::Bool: return *v.as<bool>();
    case K::String: return *v.as<std::string>();
    // The label separates a list of strings from a general list that happens to hold strings,
    // which dumps as a bare array.
    case K::StringList: return Json{{"strings", *v.as<std::vector<std::string>>()}};
    // The result of timeFrom is dereferenced at once, so it has to yield a time for each value of
    // this kind.
    case K::DateTime: return Json{{"time", timeJson(*storedvalues::timeFrom(v))}};
    // Lists recurse, so a list of tasks becomes an array of {"Task": ...} objects in the same
    // order.
    case K::List: {
        Json out = Json::array();
        for (const quarn::Value& e : *v.as<quarn::ValueList>()) {
            out.push_back(dump(e));
        }
        return out;
    }
    // The kind says no more than that a model is inside; the chain of storedAs calls finds out
    // which one.
    case K::Object: break;
    default: return Json{{"other", v.toString()}};
    }
    // storedAs gives a null pointer when the value holds another type, so the first match wins and
    // the label names the model found.
    if (const auto* t = storedAs<Task>(v)) {
        return Json{{"Task", dumpTask(*t)}};
    }
    if (const auto* s = storedAs<SubTask>(v)) {
        return Json{{"SubTask", dumpSubTask(*s)}};
    }
    if (const auto* p = storedAs<Period>(v)) {
        return Json{{"Period", dumpPeriod(*p)}};
    }
    if (const auto* f = storedAs<FocusSession>(v)) {
        return Json{{"FocusSession", dumpFocus(*f)}};
    }
    if (const auto* s = storedAs<Scholar>(v)) {
        return Json{{"Scholar", dumpScholar(*s)}};
    }
    if (const auto* f = storedAs<Fuse>(v)) {
        return Json{{"Fuse", f->toJson()}};
    }
    if (const auto* c = storedAs<CourseIdMap>(v)) {
        return Json{{"CourseIdMap", c->toJson()}};
    }
    // A duration is stored as an object too. The 90 minutes in recordEntries dump as 5400000000
    // microseconds.
    if (const auto* d = storedAs<std::chrono::microseconds>(v)) {
        return Json{{"Duration", d->count()}};
    }
    // Reached by objects of a type not tried above. A new stored model needs its own branch, or
    // its dump is whatever toString gives.
    return Json{{"other", v.toString()}};
}

inline Scholar fullScholar()
{
    Scholar s;
    s.username = QStringLiteral("3210101234");
    // dumpScholar prints the password beside the JSON form, so it is visible in a dump whether
    // this text came through storage.
    s.password = QStringLiteral("不该存下的密码");
    // This time has a part below one second, unlike the two that follow.
    s.lastUpdateTimeGrade = DateTime::local(2024, 9, 30, 21, 5, 7, 250);
    s.lastUpdateTimeCourse = DateTime::local(2024, 9, 30, 21, 5, 8);
    s.lastUpdateTimeHomework = DateTime::local(2024, 9, 30, 21, 5, 9);

    Semester autumn(QStringLiteral("2024-2025-1"));
    auto exam = std::make_shared<Exam>();
    exam->id = QStringLiteral("(2024-2025-1)-CS101-1");
    exam->name = QStringLiteral("程序设计");
    exam->time = {DateTime::local(2025, 1, 10, 8), DateTime::local(2025, 1, 10, 10)};
    exam->location = QStringLiteral("东一 101");
    exam->seat = QStringLiteral("17");
    autumn.exams.append(exam);
    Grade g;
    g.id = QStringLiteral("(2024-2025-1)-CS101-1");
    g.name = QStringLiteral("程序设计");
    g.credit = 3.5;
    g.original = QStringLiteral("93");
    g.fivePoint = 5.0;
    // Called after the credit, the original mark and the five-point value are set, and before g is
    // copied into the semester and the map, so the copies carry the derived fields.
    g.completeDerivedFields();
    autumn.grades.append(g);
    autumn.gpa = {5.0, 4.3, 4.0, 93.0};
    autumn.credits = 3.5;
    // The second semester gets a name and nothing else, which covers one without exams or grades.
    s.semesters = {autumn, Semester(QStringLiteral("2023-2024-2"))};

    Grade again = g;
    again.original = QStringLiteral("88");
    // One key holds two grades and the next holds one, with a non-ASCII key among them, so both
    // the grouping and the key text are exercised.
    s.grades.insert(QStringLiteral("CS101"), {g, again});
    s.grades.insert(QStringLiteral("数学分析"), {g});
    s.gpa = {4.9, 4.2, 3.9, 91.5};
    s.aboardGpa = {5.0, 4.3, 4.0, 93.0};
    s.credit = 7.5;
    s.majorGpaAndCredit = {4.5, 60.0};
    s.specialDates.insert(DateTime::local(2024, 10, 1), QStringLiteral("国庆节"));
    s.specialDates.insert(DateTime::local(2025, 1, 1), QStringLiteral("元旦"));

    Todo hw;
    hw.id = QStringLiteral("hw-1");
    hw.title = QStringLiteral("实验报告");
    hw.courseName = QStringLiteral("大学物理");
    // A UTC time among local ones: 15:59:59 UTC is 23:59:59 at UTC+8.
    hw.endTime = DateTime::utc(2024, 10, 8, 15, 59, 59);
    Todo open;
    open.id = QStringLiteral("hw-2");
    s.todos = {hw, open};

    s.pt2 = 2.5;
    s.pt3 = 1.0;
    s.pt4 = 0.5;
    s.isPracticeScoresGet = true;
    PracticeScoreItem item;
    item.id = 42;
    item.categoryId = 1;
    item.categoryName = QStringLiteral("第二课堂");
    item.projectName = QStringLiteral("志愿服务");
    item.score = 2.5;
    item.approved = true;
    item.statusValue = 1;
    item.statusLabel = QStringLiteral("已通过");
    item.activityStart = DateTime::local(2024, 5, 1, 9);
    s.practiceScoreItems = {item};
    s.practiceDataSource = PracticeDataSource::sztzLive;
    s.practiceSummarySource = PracticeSummarySource::cachedMyInfo;
    s.practiceUpdatedAt = DateTime::local(2024, 9, 30, 21);
    s.practiceDetailsUpdatedAt = DateTime::local(2024, 9, 29, 20);
    s.practiceDetailsAvailable = true;
    // Neighbouring flags get opposite values here and below (details not stale but summary stale,
    // one passed flag true and the other false), so two fields swapped in storage would show.
    s.practiceDetailsStale = false;
    s.practiceSummaryStale = true;
    s.practiceMyPassed = true;
    s.practiceLyPassed = false;
    s.isLoggedIn = true;
    return s;
}

// Returns two tasks: one with its optional fields filled, and a bare one given just its uid and
// the constructor's times.
inline QList<Task> fullTaskList()
{
    Task full(DateTime::local(2024, 11, 3, 10, 30), DateTime::local(2025, 6, 30), DateTime::local(2024, 11, 3, 9, 0, 0, 125));
    full.uid = QStringLiteral("0b6f1c2e-7a94-4d3b-8e25-1f9c0a6d4e71");
    full.status = TaskStatus::outdated;
    full.description = QStringLiteral("第一章到第三章");
    // Adds up to 4980000456 microseconds. The last 456 would be lost if the value were stored in
    // milliseconds.
    full.timeSpent = 1h + 23min + 456us;
    full.location = QStringLiteral("图书馆 3 楼");
    full.summary = QStringLiteral("复习");
    full.type = TaskType::fixed;
    full.repeatType = TaskRepeatType::month;
    full.repeatPeriod = 2;
    full.fromUid = QStringLiteral("origin-uid");
    // The counter runs through the fields so that no two subtasks are alike: sizes are 1000, 1001
    // and 1002, and only the middle one is done.
    for (int i = 0; i < 3; ++i) {
        SubTask step(QStringLiteral("步骤 %1").arg(i), QStringLiteral("说明 %1").arg(i), QStringLiteral("地点 %1").arg(i),
                     DateTime::local(2024, 11, 3, 9 + i), DateTime::utc(2024, 11, 3, 2 + i, 30));
        step.uid = QStringLiteral("step-%1").arg(i);
        step.done = i == 1;
        step.priority = TaskPriority(i);
        step.tags = {QStringLiteral("标签 %1").arg(i)};
        step.attachments.append(TaskAttachment::make(QStringLiteral("附件%1.pdf").arg(i), QStringLiteral("/docs/a%1.pdf").arg(i), 1000 + i));
        // Gives 0, 5 and 10. The 0 checks that a reminder at zero minutes is kept as present.
        step.reminderMinutes = i * 5;
        full.subtasks.append(step);
    }
    full.priority = TaskPriority::urgent;
    full.reminderEnabled = true;
    full.reminderTime = DateTime::utc(2024, 11, 3, 0, 45);
    // Larger than 4294967295, so a size cut down to 32 bits would come back changed.
    full.attachments.append(TaskAttachment::make(QStringLiteral("讲义.pdf"), QStringLiteral("/docs/讲义.pdf"), 123456789012));
    // The other extreme: no path and a size of zero.
    full.attachments.append(TaskAttachment::make(QStringLiteral("空"), QString(), 0));
    full.comments.append(TaskComment(QStringLiteral("先看第二章"), DateTime::local(2024, 11, 1, 20, 15, 1, 2)));
    // An empty comment text with a UTC time, next to a filled one with a local time.
    full.comments.append(TaskComment(QString(), DateTime::utc(2024, 11, 2)));
    full.tags = {QStringLiteral("作业"), QStringLiteral("考试")};
    full.starred = true;
    full.createdAt = DateTime::local(2024, 10, 1, 8);
    full.updatedAt = DateTime::utc(2024, 10, 2, 8);
    full.courseId = QStringLiteral("(2024-2025-1)-CS101-1");

    Task bare(DateTime::local(2024, 12, 24), DateTime::local(2024, 12, 24), DateTime::local(2024, 12, 24));
    bare.uid = QStringLiteral("bare");
    return {full, bare};
}

// The first session is finished and points to the full task by the same uid as in fullTaskList;
// the second is still open, with no task, course or end time.
inline QList<FocusSession> focusSessions()
{
    FocusSession done(QStringLiteral("f-1"), QStringLiteral("0b6f1c2e-7a94-4d3b-8e25-1f9c0a6d4e71"), QStringLiteral("复习"),
                      DateTime::local(2024, 11, 3, 9), 45, 10, QStringLiteral("(2024-2025-1)-CS101-1"));
    // From 9:00 to 10:50 is 110 minutes, which is two rounds of 45 minutes of work and 10 of rest.
    done.endedAt = DateTime::local(2024, 11, 3, 10, 50);
    // Adds up to 5407000003 microseconds, so dropping either the seconds or the last 3
    // microseconds is noticed.
    done.focusedTime = 90min + 7s + 3us;
    done.restTime = 20min;
    done.rounds = 2;
    done.completed = true;
    FocusSession open(QStringLiteral("f-2"), std::nullopt, QString(), DateTime::utc(2024, 11, 4, 1), 60, 15, std::nullopt);
    return {done, open};
}

// The first period has its optional fields set, with different texts in sourceUid and fromUid so
// that a mix-up shows; the second does not set them.
inline QList<Period> periods()
{
    Period full;
    full.uid = QStringLiteral("1919810");
    full.sourceUid = QStringLiteral("task-1");
    full.type = PeriodType::flow;
    full.description = QStringLiteral("描述");
    full.startTime = DateTime::local(2024, 11, 3, 8);
    full.endTime = DateTime::local(2024, 11, 3, 9, 35);
    full.location = QStringLiteral("东二 201");
    full.summary = QStringLiteral("高等数学");
    full.lastUpdateTime = DateTime::utc(2024, 11, 1);
    full.fromUid = QStringLiteral("from");
    Period bare;
    bare.uid = QStringLiteral("p-2");
    bare.type = PeriodType::virtual_;
    bare.startTime = DateTime::local(2024, 11, 4);
    bare.endTime = DateTime::local(2024, 11, 4, 1);
    return {full, bare};
}

// Pairs each key with a value ready to store. A vector keeps the entries in the order written
// here, and each call builds them afresh.
inline std::vector<std::pair<std::string, quarn::Value>> recordEntries()
{
    Fuse fuse;
    fuse.lastUpdateTime = DateTime::local(2024, 11, 2, 7, 30);
    fuse.lastPromptedTag = QStringLiteral("v1.5.1-miravet.2");
    // Stored as constructed, to cover a Fuse with nothing set; the empty CourseIdMap below does
    // the same inside a list.
    Fuse fresh;
    CourseIdMap row{QStringLiteral("CS101"), QStringLiteral("CS102"), QStringLiteral("同一门课")};
    CourseIdMap empty;
    return {
        {"user", storedValue(fullScholar())},
        {"deadlineList", storedvalues::taskList(fullTaskList())},
        {"deadlineListUpdateTime", storedvalues::time(DateTime::local(2024, 11, 3, 11, 0, 0, 999))},
        {"flowList", storedvalues::periodList(periods())},
        {"flowListUpdateTime", storedvalues::time(DateTime::utc(2024, 11, 3, 3))},
        {"fuse", storedValue(fuse)},
        {"freshFuse", storedValue(fresh)},
        {"courseIdMappingList", storedvalues::courseIdMapList({row, empty})},
        {"duration", storedValue(std::chrono::microseconds(90min))},
        {"emptyTaskList", storedvalues::taskList({})},
    };
}

// Each session is stored under its own uid, so the uids in focusSessions must differ or one entry
// would replace another in a keyed box.
inline std::vector<std::pair<std::string, quarn::Value>> focusEntries()
{
    std::vector<std::pair<std::string, quarn::Value>> out;
    for (const FocusSession& s : focusSessions()) {
        out.emplace_back(toStdString(s.uid), storedValue(s));
    }
    return out;
}

// Reads hex digits in pairs and skips every other character, so spaces and line breaks may stand
// anywhere: "0A ff" gives the bytes 10 and 255. A "0x" prefix does not work, because its 0 counts
// as a digit.
inline std::vector<uint8_t> hex(const std::string& text)
{
    std::vector<uint8_t> out;
    // Holds the high digit until its partner arrives; -1 means none is waiting. It survives
    // skipped characters, so "4 1" is still the byte 0x41.
    int pending = -1;
    for (char c : text) {
        int nibble;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            nibble = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            nibble = c - 'A' + 10;
        } else {
            continue;
        }
        if (pending < 0) {
            pending = nibble;
        } else {
            // At most 15 * 16 + 15 = 255, so the cast loses nothing.
            out.push_back(uint8_t(pending * 16 + nibble));
            pending = -1;
        }
    }
    // A digit without a partner is an error in the text, and throwing keeps it from being dropped
    // silently.
    if (pending >= 0) {
        throw std::invalid_argument("odd number of hex digits");
    }
    return out;
}

// Writes upper-case pairs with one space between bytes and none at the ends; empty input gives an
// empty string. Passing the result to hex gives the same bytes back.
inline std::string toHex(std::string_view bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Taking each byte as unsigned keeps both indexes within 0 to 15. With a signed char, a byte
    // such as 0xAB could be negative and the shift would index before the table.
    for (unsigned char b : bytes) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace storedtest
