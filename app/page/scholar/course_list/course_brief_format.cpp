/*
 * Turns a course into the ready-made texts of its compact card. linesOf settles every fallback for
 * missing data, and toVariant repacks that result as a map for QML, so a change to a text belongs
 * in linesOf and a new field has to be added in both.
 */
#include "course_brief_format.h"

namespace {

// A missing text and an empty one read alike on the card.
bool present(const std::optional<QString>& text)
{
    return text.has_value() && !text->isEmpty();
}

}  // namespace

namespace CourseBriefFormat {

CourseBriefLines linesOf(const Course& course)
{
    CourseBriefLines lines;
    lines.name = course.name;
    // The two leading spaces are part of the text, and one decimal is kept: a credit of 2 reads "
    // 2.0 学分".
    lines.credit = course.credit > 0 ? QStringLiteral("  ") + QString::number(course.credit, 'f', 1) + QStringLiteral(" 学分")
                                     : QStringLiteral("  待更新");
    lines.realId = course.realId();
    lines.teacher = present(course.teacher) ? *course.teacher : QStringLiteral("未知");
    if (course.grade) {
        const Grade& g = *course.grade;
        lines.hasGrade = true;
        // The original mark is paired with the five-point value, the hundred-point mark with its
        // fixed maximum: original "88" and fivePoint 3.9 give "88  / 3.9", while an empty original
        // and hundredPoint 88 give "88  / 100".
        lines.grade = g.original.isEmpty()
                          ? QString::number(g.hundredPoint) + QStringLiteral("  / ") + QStringLiteral("100")
                          : g.original + QStringLiteral("  / ") + QString::number(g.fivePoint, 'f', 1);
    }
    // An unset flag counts as not online, so it does not bring up the fourth line by itself.
    lines.online = course.online.value_or(false);
    lines.type = present(course.type) ? *course.type : QString();
    return lines;
}

QVariantMap toVariant(const Course& course)
{
    const CourseBriefLines lines = linesOf(course);
    return {
        {QStringLiteral("id"), course.id.value_or(QString())},
        {QStringLiteral("name"), lines.name},
        {QStringLiteral("credit"), lines.credit},
        {QStringLiteral("realId"), lines.realId},
        {QStringLiteral("teacher"), lines.teacher},
        {QStringLiteral("hasGrade"), lines.hasGrade},
        {QStringLiteral("grade"), lines.grade},
        {QStringLiteral("online"), lines.online},
        {QStringLiteral("type"), lines.type},
        {QStringLiteral("fourthLine"), lines.hasFourthLine()},
    };
}

}  // namespace CourseBriefFormat
