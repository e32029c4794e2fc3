/*
 * Reads the built-in tutorial list from the program's resources, checks it strictly and answers
 * lookups from it. The first call of all() loads the list once, and grouped() and byId() work on
 * that copy. Parsing goes from list to tutorial to step, passing along a `where` text so that an
 * error names its place. One bad entry throws and rejects the entire list: load() turns that into
 * an empty list, while direct callers of parse() must catch it themselves.
 */
#include "tutorial/tutorial_registry.h"

#include "utils/dev_log.h"
#include "utils/json.h"

#include <QFile>

#include <stdexcept>
#include <string>

namespace {

const char* const kResource = ":/tutorial/tutorials.json";

// [[noreturn]] lets callers use a checked value straight after the test, and lets parseStep end on
// this call without a return.
[[noreturn]] void registryFail(const std::string& where, const std::string& what)
{
    throw std::runtime_error(where + ": " + what);
}

// The reference points into `object`, so it is valid only as long as that value lives; do not pass
// a temporary.
const Json& member(const Json& object, const char* key, const std::string& where)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        registryFail(where, std::string("no \"") + key + "\"");
    }
    return *it;
}

QString text(const Json& object, const char* key, const std::string& where)
{
    const Json& value = member(object, key, where);
    if (!value.is_string()) {
        registryFail(where, std::string("\"") + key + "\" is not a text");
    }
    return toQString(value.get<std::string>());
}

QString optionalText(const Json& object, const char* key, const std::string& where)
{
    // Only absence is forgiven: a key that is present with something other than text still fails
    // in text().
    return object.contains(key) ? text(object, key, where) : QString();
}

QStringList texts(const Json& object, const char* key, const std::string& where, bool required = true)
{
    QStringList out;
    // `required` decides about a missing key alone. A present value has to be a list of texts
    // either way, unlike the stored progress record, where wrong elements are skipped.
    if (!required && !object.contains(key)) {
        return out;
    }
    const Json& value = member(object, key, where);
    if (!value.is_array()) {
        registryFail(where, std::string("\"") + key + "\" is not a list");
    }
    for (const Json& element : value) {
        if (!element.is_string()) {
            registryFail(where, std::string("\"") + key + "\" holds something other than text");
        }
        out.append(toQString(element.get<std::string>()));
    }
    return out;
}

TutorialStep parseStep(const Json& step, const std::string& where)
{
    if (!step.is_object()) {
        registryFail(where, "not an object");
    }
    // The kind is read first because it decides which other keys are needed. Keys that the kind
    // does not use are not looked at, so a misspelt optional key goes unreported.
    const QString kind = text(step, "kind", where);
    if (kind == QLatin1String("text")) {
        return TutorialTextStep{optionalText(step, "title", where), texts(step, "paragraphs", where)};
    }
    if (kind == QLatin1String("tips")) {
        return TutorialTipsStep{text(step, "title", where), texts(step, "tips", where)};
    }
    if (kind == QLatin1String("image")) {
        // Pictures can stand without paragraphs, hence the `false`; the "images" key itself is
        // required.
        TutorialImageStep image{texts(step, "images", where), optionalText(step, "title", where),
                                texts(step, "paragraphs", where, false), std::nullopt};
        // The caption stays nullopt when the key is absent, which keeps "none" apart from an empty
        // text in the record.
        if (step.contains("caption")) {
            image.caption = text(step, "caption", where);
        }
        return image;
    }
    if (kind == QLatin1String("compare")) {
        return TutorialCompareStep{text(step, "title", where), text(step, "leftTitle", where),
                                   texts(step, "leftItems", where), text(step, "rightTitle", where),
                                   texts(step, "rightItems", where)};
    }
    if (kind == QLatin1String("action")) {
        const QString targetName = text(step, "target", where);
        const auto target = tutorialTargetFromName(targetName);
        // An unknown name is refused here, so a step never falls back to the default target
        // taskList.
        if (!target) {
            registryFail(where, "unknown target " + toStdString(targetName));
        }
        return TutorialActionStep{text(step, "title", where), text(step, "body", where),
                                  text(step, "buttonLabel", where), *target};
    }
    registryFail(where, "unknown kind " + toStdString(kind));
}

Tutorial parseTutorial(const Json& json, const std::string& where)
{
    if (!json.is_object()) {
        registryFail(where, "not an object");
    }
    Tutorial tutorial;
    tutorial.id = text(json, "id", where);
    // Until the id is known, errors can only give the position ("tutorial 3"); from here on they
    // name the id ("tutorial intro").
    const std::string at = "tutorial " + toStdString(tutorial.id);
    tutorial.title = text(json, "title", at);
    tutorial.summary = text(json, "summary", at);
    const QString groupName = text(json, "group", at);
    const auto group = tutorialGroupFromName(groupName);
    if (!group) {
        registryFail(at, "unknown group " + toStdString(groupName));
    }
    tutorial.group = *group;
    if (text(json, "audience", at) != QLatin1String("everyone")) {
        registryFail(at, "unknown audience");
    }
    tutorial.audience = TutorialAudience::everyone;
    const Json& version = member(json, "version", at);
    // The test is on the JSON type: 2 passes, while 2.0 and "2" are refused.
    if (!version.is_number_integer()) {
        registryFail(at, "\"version\" is not an integer");
    }
    tutorial.version = version.get<int>();
    const Json& steps = member(json, "steps", at);
    // At least one step is demanded, so a tutorial from the registry always has a step to show.
    if (!steps.is_array() || steps.empty()) {
        registryFail(at, "\"steps\" is not a list of steps");
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Counted from 1 for the reader: i = 1 is reported as "tutorial intro step 2".
        tutorial.steps.append(parseStep(steps[i], at + " step " + std::to_string(i + 1)));
    }
    return tutorial;
}

QList<Tutorial> load()
{
    try {
        QFile file(QString::fromLatin1(kResource));
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(std::string(kResource) + " is missing");
        }
        return TutorialRegistry::parse(file.readAll());
    } catch (const std::exception& e) {
        // Built in and checked by the tests: only a broken build gets here. Show no tutorials
        // rather than stop the program.
        devLog(QStringLiteral("[Miravet]"), QStringLiteral("tutorial list unreadable: %1").arg(QString::fromUtf8(e.what())));
        return {};
    }
}

}  // namespace

QList<Tutorial> TutorialRegistry::parse(const QByteArray& bytes)
{
    // The last argument turns the parser's exceptions off. Broken text comes back as a discarded
    // value, and the check below reports it in the same way as a top level that is not a list.
    const Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        registryFail("tutorial list", "not a JSON list");
    }
    QList<Tutorial> out;
    for (std::size_t i = 0; i < json.size(); ++i) {
        Tutorial tutorial = parseTutorial(json[i], "tutorial " + std::to_string(i + 1));
        // byId stops at the first match, so a second tutorial with the same id could never be
        // opened; seen keys are built from the id as well.
        for (const Tutorial& earlier : out) {
            if (earlier.id == tutorial.id) {
                registryFail("tutorial list", "id " + toStdString(tutorial.id) + " twice");
            }
        }
        out.append(std::move(tutorial));
    }
    return out;
}

const QList<Tutorial>& TutorialRegistry::all()
{
    // Initialised once, even when several threads call at the same time, and not changed
    // afterwards. A failed load is kept as an empty list and is not tried again.
    static const QList<Tutorial> tutorials = load();
    return tutorials;
}

QList<TutorialGroupEntry> TutorialRegistry::grouped()
{
    QList<TutorialGroupEntry> out;
    // The outer loop gives the order of the groups and the inner one keeps the order of the list
    // within a group. Groups without tutorials are left out, so no heading stands alone.
    for (TutorialGroup group : tutorialGroups()) {
        TutorialGroupEntry entry{group, {}};
        for (const Tutorial& tutorial : all()) {
            if (tutorial.group == group) {
                entry.tutorials.append(tutorial);
            }
        }
        if (!entry.tutorials.isEmpty()) {
            out.append(std::move(entry));
        }
    }
    return out;
}

const Tutorial* TutorialRegistry::byId(const QString& id)
{
    for (const Tutorial& tutorial : all()) {
        if (tutorial.id == id) {
            // Points into the static list of all(), so it stays valid while the program runs and
            // must not be deleted. Callers have to handle null: openTutorial returns, and the page
            // controller builds a tutorial without steps.
            return &tutorial;
        }
    }
    return nullptr;
}
