/*
 * Translates between the tutorial types and their text forms: enum names from the tutorial list,
 * group headings, seen keys and the stored progress record. Name lookups answer an unknown name
 * with nullopt and leave the decision to the caller; the registry rejects its list then. Reading a
 * progress record is lenient instead: unusable parts are skipped and the rest is kept. toJson
 * writes the shape that fromJson reads.
 */
#include "tutorial/tutorial_model.h"

#include "utils/json.h"

#include <limits>

const QList<TutorialGroup>& tutorialGroups()
{
    // TutorialRegistry::grouped walks this list, so it sets the order of the groups, and a group
    // missing from it would drop out of the result along with its tutorials.
    static const QList<TutorialGroup> groups{TutorialGroup::basics, TutorialGroup::tasks, TutorialGroup::calendar,
                                             TutorialGroup::focus,  TutorialGroup::ai,    TutorialGroup::data,
                                             TutorialGroup::sync,   TutorialGroup::advanced};
    return groups;
}

QString tutorialGroupLabel(TutorialGroup group)
{
    // Without a default case the compiler can warn when a new group has no heading; the return
    // below only serves values outside the enum.
    switch (group) {
    case TutorialGroup::basics: return QStringLiteral("入门");
    case TutorialGroup::tasks: return QStringLiteral("待办");
    case TutorialGroup::calendar: return QStringLiteral("课表与日程");
    case TutorialGroup::focus: return QStringLiteral("专注");
    case TutorialGroup::ai: return QStringLiteral("AI 智能助手");
    case TutorialGroup::data: return QStringLiteral("数据与备份");
    case TutorialGroup::sync: return QStringLiteral("多端与同步");
    case TutorialGroup::advanced: return QStringLiteral("进阶");
    }
    return QString();
}

std::optional<TutorialGroup> tutorialGroupFromName(const QString& name)
{
    // The match is exact, upper and lower case included. These names belong to the data format and
    // are independent of the headings above.
    static const QMap<QString, TutorialGroup> names{
        {QStringLiteral("basics"), TutorialGroup::basics}, {QStringLiteral("tasks"), TutorialGroup::tasks},
        {QStringLiteral("calendar"), TutorialGroup::calendar}, {QStringLiteral("focus"), TutorialGroup::focus},
        {QStringLiteral("ai"), TutorialGroup::ai}, {QStringLiteral("data"), TutorialGroup::data},
        {QStringLiteral("sync"), TutorialGroup::sync}, {QStringLiteral("advanced"), TutorialGroup::advanced}};
    const auto it = names.find(name);
    return it == names.end() ? std::nullopt : std::optional<TutorialGroup>(*it);
}

std::optional<TutorialTarget> tutorialTargetFromName(const QString& name)
{
    static const QMap<QString, TutorialTarget> names{{QStringLiteral("taskList"), TutorialTarget::taskList},
                                                     {QStringLiteral("calendarTab"), TutorialTarget::calendarTab},
                                                     {QStringLiteral("focusTab"), TutorialTarget::focusTab},
                                                     {QStringLiteral("settingsTab"), TutorialTarget::settingsTab},
                                                     {QStringLiteral("dataSection"), TutorialTarget::dataSection}};
    const auto it = names.find(name);
    return it == names.end() ? std::nullopt : std::optional<TutorialTarget>(*it);
}

QString Tutorial::seenKey() const
{
    // Id "intro" at version 2 gives "intro@v2". At version 3 the key is "intro@v3", which an older
    // seen list does not hold, so the tutorial counts as unseen.
    return id + QStringLiteral("@v") + QString::number(version);
}

namespace {

// The text elements of a stored list, each once, in stored order; empty when it is not a list.
QStringList textsOf(const Json& json, const char* key)
{
    QStringList out;
    const auto it = json.find(key);
    if (it == json.end() || !it->is_array()) {
        return out;
    }
    for (const Json& element : *it) {
        if (!element.is_string()) {
            continue;
        }
        const QString text = toQString(element.get<std::string>());
        // ["a", 5, "b", "a"] gives "a", "b": the number is skipped and the repeat dropped, while
        // the first occurrence keeps its place.
        if (!out.contains(text)) {
            out.append(text);
        }
    }
    return out;
}

Json textList(const QStringList& texts)
{
    // Starts as an array so that an empty list is written as [] and not as null.
    Json out = Json::array();
    for (const QString& text : texts) {
        out.push_back(toStdString(text));
    }
    return out;
}

}  // namespace

TutorialState TutorialState::fromJson(const Json& json)
{
    TutorialState state;
    if (!json.is_object()) {
        return state;
    }
    state.seen = textsOf(json, "seen");
    state.muted = textsOf(json, "muted");
    const auto progress = json.find("progress");
    if (progress != json.end() && progress->is_object()) {
        for (auto it = progress->begin(); it != progress->end(); ++it) {
            const Json& value = it.value();
            // Tested first because is_number_integer is also true for unsigned values. The parser
            // stores 3 as unsigned and -1 as signed, so they take different branches; 2.0 is a
            // floating-point number, matches neither and is left out.
            if (value.is_number_unsigned()) {
                const auto u = value.get<std::uint64_t>();
                // The map holds signed 64-bit values. 9223372036854775807 still fits; one more
                // would wrap to a negative index, so that entry is dropped.
                if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                    state.progress.insert(toQString(it.key()), std::int64_t(u));
                }
            } else if (value.is_number_integer()) {
                state.progress.insert(toQString(it.key()), value.get<std::int64_t>());
            }
        }
    }
    return state;
}

Json TutorialState::toJson() const
{
    Json out = Json::object();
    out["seen"] = textList(seen);
    out["muted"] = textList(muted);
    // An object from the start, so no progress is written as {}. QMap iterates by key, so the ids
    // come out sorted.
    Json map = Json::object();
    for (auto it = progress.begin(); it != progress.end(); ++it) {
        map[toStdString(it.key())] = it.value();
    }
    out["progress"] = std::move(map);
    return out;
}
