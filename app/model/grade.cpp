/*
 * Builds grades from transcript rows or stored maps and splits enrolment codes into term and
 * course keys. A transcript row supplies the code, credit, grade text and five-point value, and
 * completeDerivedFields then works out the rest from them. A stored map is copied field by field
 * without that step, so a changed conversion rule does not reach grades already saved.
 */
#include "model/grade.h"

#include "model/format_exception.h"
#include "model/json_fields.h"

#include <QHash>
#include <QRegularExpression>

using namespace jsonfields;

namespace {

const QHash<QString, int>& hundredPointTable()
{
    static const QHash<QString, int> table = {
        {QStringLiteral("A+"), 95},    {QStringLiteral("A"), 90},     {QStringLiteral("A-"), 87},
        {QStringLiteral("B+"), 83},    {QStringLiteral("B"), 80},     {QStringLiteral("B-"), 77},
        {QStringLiteral("C+"), 73},    {QStringLiteral("C"), 70},     {QStringLiteral("C-"), 67},
        {QStringLiteral("D"), 60},     {QStringLiteral("F"), 0},      {QStringLiteral("优秀"), 90},
        {QStringLiteral("良好"), 80},  {QStringLiteral("中等"), 70},  {QStringLiteral("及格"), 60},
        {QStringLiteral("不及格"), 0}, {QStringLiteral("合格"), 75},  {QStringLiteral("不合格"), 0},
        {QStringLiteral("弃修"), 0},   {QStringLiteral("缺考"), 0},   {QStringLiteral("缓考"), 0},
        {QStringLiteral("待录"), 0},   {QStringLiteral("无效"), 0},
    };
    return table;
}

// An id containing this text keeps the grade out of the GPA, and lets it earn credit with a
// five-point value of 0 as long as creditIncluded holds.
const QString kPassFailFree = QStringLiteral("xtwkc");

}  // namespace

QString semesterIdOfCode(const QString& code)
{
    // 13 characters are the two parentheses plus an 11-character term. "(2024-2025-1)-X1-01" gives
    // "2024-2025-1"; a shorter code gives the warning text, which callers receive as an ordinary
    // string.
    if (code.size() < 13) {
        return QStringLiteral("研究生请勿使用此函数");
    }
    return code.mid(1, 11);
}

QString realIdOfCode(const QString& code)
{
    // The lazy part stops at the first hyphen after the ")-", so "(2024-2025-1)-X1-01-2" gives
    // "(2024-2025-1)-X1". A code without that later hyphen does not match and is cut by length
    // below.
    static const QRegularExpression pattern(QStringLiteral("(\\(.*\\)-.*?)-.*"));
    const QRegularExpressionMatch m = pattern.match(code);
    if (m.hasMatch()) {
        return m.captured(1);
    }
    return code.size() < 22 ? code : code.left(22);
}

Grade Grade::fromPmek(const Json& row)
{
    Grade g;
    const auto id = text(row, "xkkh");
    if (!id || id->isEmpty()) {
        throw FormatException(QStringLiteral("成绩缺少选课课号 xkkh"));
    }
    g.id = *id;
    g.name = fullWidthParentheses(textOr(row, "kcmc", QStringLiteral("未知课程")));
    g.credit = real(row, "xf").value_or(0.0);
    g.original = textOr(row, "cj", QString());
    g.fivePoint = real(row, "jd").value_or(0.0);
    // Has to come last: it reads id, original and fivePoint as set above.
    g.completeDerivedFields();
    return g;
}

int Grade::hundredPointOf(const QString& original)
{
    // The table is matched exactly and comes first, since a text such as "A+" holds no digits and
    // would otherwise end as 0. For other texts only the first digit run counts: "85.5" gives 85.
    const auto& table = hundredPointTable();
    const auto it = table.constFind(original);
    if (it != table.constEnd()) {
        return *it;
    }
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QRegularExpressionMatch m = digits.match(original);
    if (!m.hasMatch()) {
        return 0;
    }
    bool ok = false;
    const int value = m.captured(0).toInt(&ok);
    return ok ? value : 0;  // a run of digits too long for a score is no score
}

void Grade::completeDerivedFields()
{
    hundredPoint = hundredPointOf(original);

    // Above 4 the two scales part: 4.8 becomes 4.2 in fourPoint but 4.0 in fourPointLegacy. Up to
    // 4 both copy the value unchanged. The comparisons are exact, so a value above 4 that equals
    // none of the listed ones gets 4.0.
    if (fivePoint > 4) {
        if (fivePoint == 5.0) {
            fourPoint = 4.3;
        } else if (fivePoint == 4.8) {
            fourPoint = 4.2;
        } else if (fivePoint == 4.5) {
            fourPoint = 4.1;
        } else {
            fourPoint = 4.0;  // 4.2 maps to 4.0 as well
        }
        fourPointLegacy = 4.0;
    } else {
        fourPoint = fivePoint;
        fourPointLegacy = fivePoint;
    }

    // creditIncluded is settled first because gpaIncluded builds on it: a grade without credit
    // never enters the GPA, while "合格" keeps its credit but stays out of the GPA.
    creditIncluded = !(original == QStringLiteral("弃修") || original == QStringLiteral("待录")
                       || original == QStringLiteral("缓考") || original == QStringLiteral("无效"));
    gpaIncluded = creditIncluded && original != QStringLiteral("合格") && original != QStringLiteral("不合格")
        && !id.contains(kPassFailFree);
}

double Grade::earnedCredit() const
{
    if (!creditIncluded) {
        return 0.0;
    }
    if (fivePoint == 0 && !id.contains(kPassFailFree)) {
        return 0.0;
    }
    return credit;
}

QString Grade::realId() const
{
    return realIdOfCode(id);
}

QString Grade::semesterId() const
{
    return semesterIdOfCode(id);
}

Grade Grade::fromJson(const Json& map)
{
    Grade g;
    g.id = textOr(map, "id", QString());
    g.name = textOr(map, "name", QStringLiteral("未知课程"));
    g.credit = real(map, "credit").value_or(0.0);
    g.original = textOr(map, "original", QString());
    g.fivePoint = real(map, "fivePoint").value_or(0.0);
    g.fourPoint = real(map, "fourPoint").value_or(0.0);
    g.fourPointLegacy = real(map, "fourPointLegacy").value_or(0.0);
    g.hundredPoint = integer(map, "hundredPoint").value_or(0);
    g.gpaIncluded = boolean(map, "gpaIncluded").value_or(false);
    g.creditIncluded = boolean(map, "creditIncluded").value_or(false);
    return g;
}

Json Grade::toJson() const
{
    Json j = Json::object();
    j["id"] = textValue(id);
    j["name"] = textValue(name);
    j["credit"] = credit;
    j["original"] = textValue(original);
    j["fivePoint"] = fivePoint;
    j["fourPoint"] = fourPoint;
    j["fourPointLegacy"] = fourPointLegacy;
    j["hundredPoint"] = hundredPoint;
    j["gpaIncluded"] = gpaIncluded;
    j["creditIncluded"] = creditIncluded;
    return j;
}
