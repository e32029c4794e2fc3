/*
 * Saves and restores the whole student record as JSON, and answers which semester is current and
 * which periods exist. toJson() writes the fields straight out. fromJson() reads leniently, so a
 * bad element costs only itself, and afterwards fills in practice data that older records lack and
 * marks a live summary as cached. The semester queries rely on the list order: index 0 is the
 * newest semester and index 1 the one before it.
 */
#include "model/scholar.h"

#include "model/json_fields.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <chrono>

using namespace jsonfields;

namespace {

Json numberList(const QList<double>& values)
{
    Json out = Json::array();
    for (double v : values) {
        out.push_back(v);
    }
    return out;
}

// A stored list of figures: non-numbers dropped; a four-slot list of three numbers predates the
// legacy four-point slot and gets 0.0 at index 2; any other length reads as zeros.
QList<double> readNumberList(const Json& value, qsizetype wanted)
{
    QList<double> numbers;
    if (const auto list = asDynamicList(value)) {
        for (const Json& e : *list) {
            if (const auto d = asDouble(e)) {
                numbers.append(*d);
            }
        }
    }
    // For example, a stored [3.9, 4.1, 88] becomes [3.9, 4.1, 0.0, 88], so the last figure moves
    // to index 3.
    if (wanted == 4 && numbers.size() == 3) {
        numbers.insert(2, 0.0);
    }
    // The result has exactly the wanted length in every case, so callers can index it without
    // checking.
    if (numbers.size() == wanted) {
        return numbers;
    }
    return QList<double>(wanted, 0.0);
}

// Converts to local time whatever zone the text was stored in; an unreadable value gives none.
std::optional<DateTime> localTime(const Json& value)
{
    if (const auto t = asDateTime(value)) {
        return t->toLocal();
    }
    return std::nullopt;
}

// Null keeps an unknown verdict apart from false in the stored record.
Json scholarOptionalBool(const std::optional<bool>& b)
{
    return b ? Json(*b) : Json();
}

// Each element of a stored list that is an object, in order.
template <class Fn>
void eachObject(const Json& value, Fn&& fn)
{
    // A value that is not a list counts as an empty one, so a missing section leaves its field
    // empty.
    const auto list = asDynamicList(value);
    if (!list) {
        return;
    }
    for (const Json& e : *list) {
        if (e.is_object()) {
            // Nothing is caught here: an exception leaving the callback would end the walk and
            // lose the elements after it, so each callback in fromJson() catches its own.
            fn(e);
        }
    }
}

// 14 days as a fixed span: the previous semester stays current that long after its last period.
constexpr std::chrono::seconds kSemesterOverlap{1'209'600};

}  // namespace

// The username, password and login flag are left out on purpose of storage: fromJson() reads the
// first two only for old records and sets the flag itself. Any other key changed here must change
// there too.
Json Scholar::toJson() const
{
    Json out = Json::object();

    Json semesterList = Json::array();
    for (const Semester& s : semesters) {
        semesterList.push_back(s.toJson());
    }
    out["semesters"] = std::move(semesterList);

    Json gradeMap = Json::object();
    for (auto it = grades.begin(); it != grades.end(); ++it) {
        Json list = Json::array();
        for (const Grade& g : it.value()) {
            list.push_back(g.toJson());
        }
        gradeMap[toStdString(it.key())] = std::move(list);
    }
    out["grades"] = std::move(gradeMap);

    out["gpa"] = numberList(gpa);
    out["aboardGpa"] = numberList(aboardGpa);
    out["credit"] = credit;
    out["majorGpaAndCredit"] = numberList(majorGpaAndCredit);

    Json dates = Json::object();
    for (auto it = specialDates.begin(); it != specialDates.end(); ++it) {
        // JSON object keys must be text, so the date is written in ISO form and parsed again on
        // reading.
        dates[toStdString(it.key().toIso8601String())] = toStdString(it.value());
    }
    out["specialDates"] = std::move(dates);

    out["lastUpdateTimeGrade"] = toStdString(lastUpdateTimeGrade.toIso8601String());
    out["lastUpdateTimeCourse"] = toStdString(lastUpdateTimeCourse.toIso8601String());
    out["lastUpdateTimeHomework"] = toStdString(lastUpdateTimeHomework.toIso8601String());

    Json todoList = Json::array();
    for (const Todo& t : todos) {
        todoList.push_back(t.toJson());
    }
    out["todos"] = std::move(todoList);

    out["pt2"] = pt2;
    out["pt3"] = pt3;
    out["pt4"] = pt4;
    out["isPracticeScoresGet"] = isPracticeScoresGet;

    Json items = Json::array();
    for (const PracticeScoreItem& item : practiceScoreItems) {
        items.push_back(item.toJson());
    }
    out["practiceScoreItems"] = std::move(items);

    out["practiceDataSource"] = toStdString(practiceDataSourceName(practiceDataSource));
    out["practiceSummarySource"] = toStdString(practiceSummarySourceName(practiceSummarySource));
    out["practiceUpdatedAt"] = optionalTime(practiceUpdatedAt);
    out["practiceDetailsUpdatedAt"] = optionalTime(practiceDetailsUpdatedAt);
    out["practiceDetailsAvailable"] = practiceDetailsAvailable;
    out["practiceDetailsStale"] = practiceDetailsStale;
    out["practiceSummaryStale"] = practiceSummaryStale;
    out["practiceMyPassed"] = scholarOptionalBool(practiceMyPassed);
    out["practiceLyPassed"] = scholarOptionalBool(practiceLyPassed);
    return out;
}

// The order matters near the end: the plain fields are read first, because the steps for older
// records test and overwrite them.
Scholar Scholar::fromJson(const Json& map)
{
    Scholar s;

    eachObject(member(map, "semesters"), [&](const Json& e) {
        try {
            s.semesters.append(Semester::fromJson(e));
        } catch (...) {
            // An unreadable semester is skipped; the rest of the record still loads.
        }
    });

    if (const auto gradeMap = asStringMap(member(map, "grades"))) {
        for (auto it = gradeMap->begin(); it != gradeMap->end(); ++it) {
            QList<Grade> list;
            eachObject(it.value(), [&](const Json& e) {
                try {
                    Grade g = Grade::fromJson(e);
                    // A grade without an id is dropped even when it parses.
                    if (!g.id.isEmpty()) {
                        list.append(std::move(g));
                    }
                } catch (...) {
                }
            });
            // A key whose grades were all dropped is not kept, so each list in the map holds at
            // least one grade.
            if (!list.isEmpty()) {
                s.grades.insert(toQString(it.key()), std::move(list));
            }
        }
    }

    s.gpa = readNumberList(member(map, "gpa"), 4);
    s.aboardGpa = readNumberList(member(map, "aboardGpa"), 4);
    s.credit = real(map, "credit").value_or(0.0);
    s.majorGpaAndCredit = readNumberList(member(map, "majorGpaAndCredit"), 2);

    if (const auto dates = asStringMap(member(map, "specialDates"))) {
        for (auto it = dates->begin(); it != dates->end(); ++it) {
            // The key is wrapped as a JSON value so that asDateTime() can parse it like any stored
            // date.
            const auto key = asDateTime(Json(it.key()));
            // Numbers and booleans are accepted as labels in text form; a null, list or object
            // drops the date.
            const auto label = it.value().is_string() || it.value().is_number() || it.value().is_boolean()
                                   ? asString(it.value())
                                   : std::nullopt;
            if (key && label) {
                s.specialDates.insert(*key, *label);
            }
        }
    }

    // Each time falls back on its own, so one unreadable value does not reset the other two.
    s.lastUpdateTimeGrade = asDateTime(member(map, "lastUpdateTimeGrade")).value_or(neverUpdated());
    s.lastUpdateTimeCourse = asDateTime(member(map, "lastUpdateTimeCourse")).value_or(neverUpdated());
    s.lastUpdateTimeHomework = asDateTime(member(map, "lastUpdateTimeHomework")).value_or(neverUpdated());

    eachObject(member(map, "todos"), [&](const Json& e) {
        try {
            Todo t = Todo::fromJson(e);
            if (!t.id.isEmpty()) {
                s.todos.append(std::move(t));
            }
        } catch (...) {
        }
    });

    s.pt2 = real(map, "pt2").value_or(0.0);
    s.pt3 = real(map, "pt3").value_or(0.0);
    s.pt4 = real(map, "pt4").value_or(0.0);
    s.isPracticeScoresGet = boolean(map, "isPracticeScoresGet").value_or(false);

    eachObject(member(map, "practiceScoreItems"), [&](const Json& e) {
        try {
            PracticeScoreItem item = PracticeScoreItem::fromJson(e);
            // Deleted items are filtered here too, so they reach neither the list nor the totals
            // summed from it below.
            if (!item.deleted) {
                s.practiceScoreItems.append(std::move(item));
            }
        } catch (...) {
        }
    });

    s.practiceDataSource = practiceDataSourceFromJson(member(map, "practiceDataSource"));
    s.practiceSummarySource = practiceSummarySourceFromJson(member(map, "practiceSummarySource"));
    s.practiceUpdatedAt = localTime(member(map, "practiceUpdatedAt"));
    s.practiceDetailsUpdatedAt = localTime(member(map, "practiceDetailsUpdatedAt"));
    // A record without a separate details time uses the general practice time for the details.
    if (!s.practiceDetailsUpdatedAt) {
        s.practiceDetailsUpdatedAt = s.practiceUpdatedAt;
    }

    // Presence has to be asked of the JSON itself: once read, a missing source and a stored
    // "unavailable" give the same enum value.
    const bool hasItems = has(map, "practiceScoreItems");
    const bool hasDataSource = has(map, "practiceDataSource");
    const bool hasSummarySource = has(map, "practiceSummarySource");
    // Without the stored flag, details count as available only if at least one item survived
    // reading; a list of unreadable items gives false.
    s.practiceDetailsAvailable =
        boolean(map, "practiceDetailsAvailable").value_or(hasItems && !s.practiceScoreItems.isEmpty());
    s.practiceDetailsStale = boolean(map, "practiceDetailsStale").value_or(false);
    // If a source is stored but this flag is not, the summary is taken as stale.
    s.practiceSummaryStale = boolean(map, "practiceSummaryStale").value_or(hasSummarySource);
    s.practiceMyPassed = boolean(map, "practiceMyPassed");
    s.practiceLyPassed = boolean(map, "practiceLyPassed");

    // Records from before the credentials moved to the secure store still carry them.
    s.username = text(map, "username");
    s.password = text(map, "password");

    // Practice data of older records: a summary or details read back from storage are never
    // presented as live.
    if (!hasDataSource && s.isPracticeScoresGet) {
        // This step must come before the summary choice below. Clearing the availability keeps the
        // items from being summed there, so such a record keeps its stored pt2 to pt4 and, without
        // a summary source, becomes legacyPersisted.
        s.practiceDataSource = PracticeDataSource::pmekCache;
        s.practiceDetailsAvailable = false;
        s.practiceDetailsStale = true;
    }
    if (!hasSummarySource && hasItems && s.practiceDetailsAvailable) {
        const QMap<int, double> totals = PracticeScoreItem::approvedTotals(s.practiceScoreItems);
        // The field numbers run one ahead of the categories. Counted items of 2.0 and 1.5 points
        // in category 1 and none in category 2 give pt2 = 3.5 and pt3 = 0.0, replacing the stored
        // figures.
        s.pt2 = totals.value(1, 0.0);
        s.pt3 = totals.value(2, 0.0);
        s.pt4 = totals.value(3, 0.0);
        s.practiceSummarySource = PracticeSummarySource::calculatedFromSqjl;
        s.practiceSummaryStale = true;
    } else if (!hasSummarySource && s.isPracticeScoresGet) {
        // Here the stored totals are kept, since there are no usable items to sum them from.
        s.practiceSummarySource = PracticeSummarySource::legacyPersisted;
        s.practiceSummaryStale = true;
    } else if (s.practiceSummarySource == PracticeSummarySource::networkMyInfo) {
        // A summary that was live when saved is only a cached one when loaded.
        s.practiceSummarySource = PracticeSummarySource::cachedMyInfo;
        s.practiceSummaryStale = true;
    }

    // A stored record always stands for a signed-in account: logout deletes it.
    s.isLoggedIn = true;
    return s;
}

// Without a username the answer is false, the same as for one that starts with 3.
bool Scholar::isGrs() const
{
    return username && !username->startsWith(QLatin1Char('3'));
}

// Returns -1 for an empty list, otherwise 0 or 1, so the result is a valid index whenever it is
// not negative.
int Scholar::thisSemesterIndex() const
{
    if (semesters.isEmpty()) {
        return -1;
    }
    if (semesters.size() == 1) {
        return 0;
    }
    // The periods are not sorted by time (a mid-term class can come after the final exam), so
    // the previous semester's end is its latest end time, not the end of its last period.
    const auto periods = semesters.at(1).periods();
    // With no known periods there is no end date to measure from, so the newest semester is taken.
    if (!periods || periods->isEmpty()) {
        return 0;
    }
    DateTime latestEnd = periods->first().endTime;
    for (const Period& p : *periods) {
        if (p.endTime > latestEnd) {
            latestEnd = p.endTime;
        }
    }
    // If the latest end is 20 January, then on 1 February the limit is 18 January and index 1 is
    // still current; on 5 February the limit is 22 January and index 0 takes over.
    return latestEnd.isAfter(Clock::now() - kSemesterOverlap) ? 1 : 0;
}

Semester Scholar::thisSemester() const
{
    const int index = thisSemesterIndex();
    // An empty list yields a placeholder semester, so callers get a usable value before the first
    // refresh.
    if (index < 0) {
        return Semester(QStringLiteral("未刷新"));
    }
    return semesters.at(index);
}

// Periods are joined in semester order and not sorted by time; semesters that have no period list
// are passed over.
QList<Period> Scholar::periods() const
{
    QList<Period> all;
    for (const Semester& s : semesters) {
        if (const auto list = s.periods()) {
            all.append(*list);
        }
    }
    return all;
}
