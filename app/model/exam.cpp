/*
 * Builds exams from undergraduate exam rows, stores and reloads them as JSON, and words their time
 * for display. One row can carry both a midterm and a final under different keys, and a shared
 * helper reads either part. A time is a start and end pair, optionally with a label that replaces
 * the date; the display methods look at the label first and otherwise use the stored times.
 */
#include "model/exam.h"

#include "model/json_fields.h"
#include "utils/time_helper.h"

using namespace jsonfields;

namespace {

// Gives hour and minute only, so seconds are dropped.
QString clock(const DateTime& dt)
{
    const QTime t = dt.time();
    return TimeHelper::twoDigits(t.hour()) + QLatin1Char(':') + TimeHelper::twoDigits(t.minute());
}

std::optional<ExamPtr> examFromRow(const Json& row, const QString& id, const QString& name, ExamType type)
{
    // The two parts of a row hold the same three facts under different keys; the type alone picks
    // the set.
    const bool final = type == ExamType::finalExam;
    const char* timeKey = final ? "kssj" : "qzkssj";
    const char* roomKey = final ? "jsmc" : "qzjsmc";
    const char* seatKey = final ? "zwxh" : "qzzwxh";
    try {
        auto exam = std::make_shared<Exam>();
        exam->id = id;
        exam->name = name;
        exam->type = type;
        const QString timeText = textOr(row, timeKey, QString());
        // The same text is parsed twice, once for the times and once for the label. An exception
        // from either gives up this exam only, so the row's other part can still be read.
        exam->time = TimeHelper::parseExamDateTime(timeText);
        exam->dateLabel = TimeHelper::parseExamDateLabel(timeText);
        exam->location = text(row, roomKey);
        exam->seat = text(row, seatKey);
        return exam;
    } catch (const std::exception&) {
        return std::nullopt;  // the row simply lacks this exam
    }
}

}  // namespace

QList<ExamPtr> Exam::parseExamsFromPmek(const Json& row, const QString& id, const QString& name)
{
    QList<ExamPtr> exams;
    const auto midterm = text(row, "qzkssj");
    // Tested first because a missing time text would otherwise reach the time parser as an empty
    // string.
    if (midterm && !midterm->isEmpty()) {
        if (auto e = examFromRow(row, id, name, ExamType::midterm)) {
            exams.append(*e);
        }
    }
    const auto final = text(row, "kssj");
    if (final && !final->isEmpty()) {
        if (auto e = examFromRow(row, id, name, ExamType::finalExam)) {
            exams.append(*e);
        }
    }
    return exams;
}

Exam Exam::fromJson(const Json& map)
{
    Exam e;
    e.id = textOr(map, "id", QString());
    e.name = textOr(map, "name", QStringLiteral("未知课程"));
    const auto type = asInt(member(map, "type"));
    // Only a stored 0 gives a midterm; a missing type or another number, such as 2, becomes a
    // final.
    e.type = type && *type == 0 ? ExamType::midterm : ExamType::finalExam;
    const Json& times = member(map, "time");
    if (times.is_array()) {
        for (const Json& t : times) {
            const auto textForm = asString(t);
            if (!textForm) {
                continue;
            }
            // Entries that are not text or do not parse are dropped, so the list can end up with
            // fewer than two times. The display methods check the size for that reason.
            if (const auto dt = parseIso8601(*textForm)) {
                e.time.append(*dt);
            }
        }
    }
    e.dateLabel = text(map, "dateLabel");
    e.location = text(map, "location");
    e.seat = text(map, "seat");
    return e;
}

Json Exam::toJson() const
{
    Json j = Json::object();
    j["id"] = textValue(id);
    j["name"] = textValue(name);
    // Stored as the enumerator's number, which the reader compares with 0; renumbering the enum
    // would change the meaning of saved exams.
    j["type"] = static_cast<int>(type);
    Json times = Json::array();
    for (const DateTime& t : time) {
        times.push_back(toStdString(t.toIso8601String()));
    }
    j["time"] = times;
    j["dateLabel"] = optionalText(dateLabel);
    j["location"] = optionalText(location);
    j["seat"] = optionalText(seat);
    return j;
}

QString Exam::chineseTime() const
{
    if (time.size() < 2) {
        return QString();  // never held by a course or a semester
    }
    if (!dateLabel) {
        return TimeHelper::chineseTime(time.at(0), time.at(1));
    }
    // With a label the dates are only placeholders, so just the clock times are taken, giving the
    // label followed by, for example, "08:00 - 10:00".
    return *dateLabel + QLatin1Char(' ') + clock(time.at(0)) + QStringLiteral(" - ") + clock(time.at(1));
}

QString Exam::chineseDate() const
{
    if (dateLabel) {
        return *dateLabel;
    }
    if (time.isEmpty()) {
        return QString();
    }
    QString day = TimeHelper::chineseDay(time.at(0));
    day.remove(QLatin1Char(' '));
    return day;
}
