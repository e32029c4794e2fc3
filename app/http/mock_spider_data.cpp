/*
 * Parses a bundled JSON resource on first use and hands out copies of its parts. Most parts are
 * returned as stored; the semester is assembled, because its courses refer to grades by index and
 * its overall lists are gathered from the courses.
 */
#include "http/mock_spider_data.h"

#include "utils/json.h"

#include <QFile>

#include <stdexcept>

namespace MockSpiderData {

namespace {

const Json& resource()
{
    // A function-local static: the parse runs on the first call, and the reference stays valid
    // afterwards. If the lambda throws, the static stays uninitialised and the next call tries
    // again.
    static const Json data = [] {
        QFile file(QStringLiteral(":/miravet/demo/mock_spider_data.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("the demo data resource is missing");
        }
        const QByteArray text = file.readAll();
        return Json::parse(text.cbegin(), text.cend());
    }();
    return data;
}

}  // namespace

Json demoSemester()
{
    const Json& data = resource();
    const Json& grades = data.at("grades");
    const Json& stored = data.at("semester");
    Json semester = Json::object();
    for (auto field = stored.begin(); field != stored.end(); ++field) {
        // Other fields are copied as they are; the three semester-wide lists are built only when
        // "courses" is met.
        if (field.key() != "courses") {
            semester[field.key()] = field.value();
            continue;
        }
        Json courses = Json::object();
        Json exams = Json::array();
        Json sessions = Json::array();
        Json courseGrades = Json::array();
        for (auto entry = field.value().begin(); entry != field.value().end(); ++entry) {
            Json course = entry.value();
            // An unsigned number is an index from 0, so 2 stands for the third grade; `at` throws
            // when it lies past the end. Any other value stays in the course and adds nothing to
            // the semester's grades. A course with no "grade" key throws.
            if (const Json& grade = course.at("grade"); grade.is_number_unsigned()) {
                course["grade"] = grades.at(grade.get<std::size_t>());
                courseGrades.push_back(course["grade"]);
            }
            for (const Json& exam : course.at("exams")) {
                exams.push_back(exam);
            }
            for (const Json& session : course.at("sessions")) {
                sessions.push_back(session);
            }
            // Moved last, because the loops above still read the course.
            courses[entry.key()] = std::move(course);
        }
        semester["courses"] = std::move(courses);
        semester["exams"] = std::move(exams);
        semester["sessions"] = std::move(sessions);
        semester["grades"] = std::move(courseGrades);
    }
    return semester;
}

Json demoGrades()
{
    return resource().at("grades");
}

Json demoHomework()
{
    return resource().at("homework");
}

Json demoPracticeItems()
{
    return resource().at("practiceItems");
}

QStringList demoMajorGradeIds()
{
    QStringList ids;
    // An id that is not a JSON string throws, since `get` does not convert numbers to text.
    for (const Json& id : resource().at("majorGradeIds")) {
        ids.append(QString::fromStdString(id.get<std::string>()));
    }
    return ids;
}

}  // namespace MockSpiderData
