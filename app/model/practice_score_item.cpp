/*
 * Reads practice records from the platform's nested form or the flat stored form, writes the flat
 * form, and sums approved scores by classroom. Both readers insist on an id and fill other gaps
 * with placeholder texts, a score of -1 or empty optionals. parseSztzItems reads a whole fetched
 * list and drops bad, withdrawn and repeated records, and approvedTotals relies on
 * countsTowardTotal to pick what is added up.
 */
#include "model/practice_score_item.h"

#include "model/format_exception.h"
#include "model/json_fields.h"

#include <cmath>
#include <QSet>

using namespace jsonfields;

namespace {

// Trimmed text, none when empty.
std::optional<QString> cleanText(const Json& value)
{
    const auto t = asString(value);
    if (!t) {
        return std::nullopt;
    }
    const QString trimmed = t->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<DateTime> localDate(const Json& value)
{
    // Readers and dateJson both convert to local time, so a date keeps one form whether it was
    // fetched or loaded from storage.
    const auto dt = asDateTime(value);
    if (!dt) {
        return std::nullopt;
    }
    return dt->toLocal();
}

Json dateJson(const std::optional<DateTime>& dt)
{
    return dt ? Json(toStdString(dt->toLocal().toIso8601String())) : Json();
}

const Json& objectOrEmpty(const Json& value)
{
    // Static because the function returns a reference, which must outlive the call. With an empty
    // object in place of a missing or malformed part, the lookups that follow simply find nothing.
    static const Json kEmpty = Json::object();
    return value.is_object() ? value : kEmpty;
}

QString classroomName(int categoryId)
{
    switch (categoryId) {
    case 1:
        return QStringLiteral("第二课堂");
    case 2:
        return QStringLiteral("第三课堂");
    case 3:
        return QStringLiteral("第四课堂");
    default:
        return QString();
    }
}

int classroomId(const QString& name)
{
    if (name == QStringLiteral("第二课堂")) {
        return 1;
    }
    if (name == QStringLiteral("第三课堂")) {
        return 2;
    }
    if (name == QStringLiteral("第四课堂")) {
        return 3;
    }
    // 0 stands for no known classroom and keeps the item out of the totals.
    return 0;
}

const QString kApprovedLabel = QStringLiteral("审核通过");

}  // namespace

PracticeScoreItem PracticeScoreItem::fromSztzJson(const Json& record)
{
    PracticeScoreItem item;
    const auto id = asInt(member(record, "id"));
    if (!id) {
        throw FormatException(QStringLiteral("实践记录缺少有效 ID"));
    }
    item.id = *id;

    // These are references into record or to static fallbacks, not copies, so record has to stay
    // alive and unchanged while they are read.
    const Json& xm = objectOrEmpty(member(record, "xm"));
    const Json& xmfl = objectOrEmpty(member(xm, "xmfl"));
    const Json& xmlb = objectOrEmpty(member(xm, "xmlb"));
    const Json& xmlx = objectOrEmpty(member(xm, "xmlx"));
    const Json& cyrshzt = objectOrEmpty(member(record, "cyrshzt"));
    const Json& currentState = objectOrEmpty(member(record, "currentState"));

    // Name and id fill each other's gaps. "第三课堂" without an id gets id 2, and id 3 without a name
    // gets "第四课堂". With neither, the item keeps id 0 and the placeholder name.
    item.categoryName = cleanText(member(xmfl, "mc")).value_or(QStringLiteral("未分类课堂"));
    item.categoryId = integer(xmfl, "id").value_or(0);
    if (item.categoryId == 0) {
        item.categoryId = classroomId(item.categoryName);
    }
    if (item.categoryName == QStringLiteral("未分类课堂") && !classroomName(item.categoryId).isEmpty()) {
        item.categoryName = classroomName(item.categoryId);
    }

    item.statusValue = integer(cyrshzt, "value");
    // The label falls back to the name in currentState, and only then to the placeholder.
    item.statusLabel = cleanText(member(cyrshzt, "label"))
                           .value_or(cleanText(member(currentState, "name")).value_or(QStringLiteral("状态未知")));
    // -1 marks a missing score, so it stays distinct from a real 0; countsTowardTotal rejects
    // negatives.
    item.score = real(record, "jd").value_or(-1);
    item.projectName = cleanText(member(xm, "mc")).value_or(QStringLiteral("未命名项目"));
    item.projectType = cleanText(member(xmlb, "mc")).value_or(QStringLiteral("未填写"));
    item.qualityType = cleanText(member(xmlx, "mc")).value_or(QStringLiteral("未填写"));
    // Either sign is enough: status value 5 or the approved label. An absent statusValue never
    // equals 5, so the label decides then.
    item.approved = item.statusValue == 5 || item.statusLabel == kApprovedLabel;
    item.deleted = boolean(record, "sfsc").value_or(false);
    item.role = cleanText(member(record, "hdjjygrcdgz"));
    item.remark = cleanText(member(record, "qksm"));
    item.activityStart = localDate(member(record, "hdsj"));
    item.activityEnd = localDate(member(record, "hdjssj"));
    item.updatedAt = localDate(member(record, "gxsj"));
    return item;
}

QList<PracticeScoreItem> PracticeScoreItem::parseSztzItems(const Json& list, const ErrorHandler& onError)
{
    QList<PracticeScoreItem> taken;
    if (!list.is_array()) {
        return taken;
    }
    QSet<std::int64_t> seen;
    qsizetype index = 0;
    for (const Json& element : list) {
        // The try sits inside the loop so that one bad record costs only itself. An exception
        // thrown by onError is not caught here and would end the whole parse.
        try {
            if (!element.is_object()) {
                throw FormatException(QStringLiteral("实践记录不是对象"));
            }
            PracticeScoreItem item = fromSztzJson(element);
            // Withdrawn records go first, so they never hide a live record with the same id.
            if (!item.deleted && !seen.contains(item.id)) {
                seen.insert(item.id);
                taken.append(std::move(item));
            }
        } catch (const std::exception& error) {
            if (onError) {
                onError(index, error);
            }
        }
        // Counts every element, skipped and failed ones included, so the index given to onError is
        // the position in the fetched list.
        ++index;
    }
    return taken;
}

PracticeScoreItem PracticeScoreItem::fromJson(const Json& map)
{
    PracticeScoreItem item;
    const auto id = asInt(member(map, "id"));
    if (!id) {
        throw FormatException(QStringLiteral("本地实践记录缺少有效 ID"));
    }
    item.id = *id;
    item.statusLabel = cleanText(member(map, "statusLabel")).value_or(QStringLiteral("状态未知"));
    item.statusValue = integer(map, "statusValue");
    item.categoryId = integer(map, "categoryId").value_or(0);
    item.categoryName = cleanText(member(map, "categoryName")).value_or(QStringLiteral("未分类课堂"));
    item.projectName = cleanText(member(map, "projectName")).value_or(QStringLiteral("未命名项目"));
    item.projectType = cleanText(member(map, "projectType")).value_or(QStringLiteral("未填写"));
    item.qualityType = cleanText(member(map, "qualityType")).value_or(QStringLiteral("未填写"));
    item.score = real(map, "score").value_or(-1);
    // A stored flag wins, even a false one beside status value 5; only a missing flag is worked
    // out from the status. Both status fields must therefore be read before this line.
    item.approved = boolean(map, "approved").value_or(item.statusValue == 5 || item.statusLabel == kApprovedLabel);
    item.deleted = boolean(map, "deleted").value_or(false);
    item.role = cleanText(member(map, "role"));
    item.remark = cleanText(member(map, "remark"));
    item.activityStart = localDate(member(map, "activityStart"));
    item.activityEnd = localDate(member(map, "activityEnd"));
    item.updatedAt = localDate(member(map, "updatedAt"));
    return item;
}

Json PracticeScoreItem::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["categoryId"] = categoryId;
    j["categoryName"] = textValue(categoryName);
    j["projectName"] = textValue(projectName);
    j["projectType"] = textValue(projectType);
    j["qualityType"] = textValue(qualityType);
    j["score"] = score;
    j["statusValue"] = statusValue ? Json(*statusValue) : Json();
    j["statusLabel"] = textValue(statusLabel);
    j["approved"] = approved;
    j["deleted"] = deleted;
    j["role"] = optionalText(role);
    j["remark"] = optionalText(remark);
    j["activityStart"] = dateJson(activityStart);
    j["activityEnd"] = dateJson(activityEnd);
    j["updatedAt"] = dateJson(updatedAt);
    return j;
}

bool PracticeScoreItem::countsTowardTotal() const
{
    // The range 1 to 3 matches the keys approvedTotals starts with, and the finite check matters
    // because a single NaN or infinity would spoil a whole sum.
    return approved && !deleted && categoryId >= 1 && categoryId <= 3 && std::isfinite(score) && score >= 0;
}

QMap<int, double> PracticeScoreItem::approvedTotals(const QList<PracticeScoreItem>& items)
{
    // Seeding the three classrooms gives callers each key even when nothing counts. Scores 1.5 and
    // 2 in classroom 1 and -1 in classroom 2 give 3.5, 0 and 0.
    QMap<int, double> totals = {{1, 0.0}, {2, 0.0}, {3, 0.0}};
    for (const PracticeScoreItem& item : items) {
        if (item.countsTowardTotal()) {
            totals[item.categoryId] += item.score;
        }
    }
    return totals;
}
