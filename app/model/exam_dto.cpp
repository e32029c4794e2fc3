/*
 * Turns one exam row into a course's code, name, credit and exams; only a missing code makes the
 * whole row fail.
 */
#include "model/exam_dto.h"

#include "model/format_exception.h"
#include "model/grade.h"
#include "model/json_fields.h"

using namespace jsonfields;

ExamDto ExamDto::fromPmek(const Json& row)
{
    ExamDto dto;
    const auto id = text(row, "xkkh");
    // The code must be present because the term is later cut out of it.
    if (!id || id->isEmpty()) {
        throw FormatException(QStringLiteral("考试条目缺少选课课号 xkkh"));
    }
    dto.id = *id;
    dto.name = fullWidthParentheses(textOr(row, "kcmc", QStringLiteral("未知课程")));
    dto.credit = real(row, "xf").value_or(0.0);
    // Comes after code and name are set, since both are passed on to the exams made here.
    dto.exams = Exam::parseExamsFromPmek(row, dto.id, dto.name);
    return dto;
}

Json ExamDto::toJson() const
{
    Json j = Json::object();
    j["id"] = textValue(id);
    j["name"] = textValue(name);
    j["credit"] = credit;
    Json list = Json::array();
    for (const ExamPtr& e : exams) {
        list.push_back(e->toJson());
    }
    j["exams"] = list;
    return j;
}

QString ExamDto::semesterId() const
{
    return semesterIdOfCode(id);
}
