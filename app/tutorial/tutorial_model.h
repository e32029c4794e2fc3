#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <variant>

// The records of the built-in tutorials and the student's progress through them. QtCore only:
// the pages that draw them live beside these files but are built with the screens.

// The groups of the tutorial centre, in the order the centre lists them.
enum class TutorialGroup { basics, tasks, calendar, focus, ai, data, sync, advanced };

// Every group, in declared order.
const QList<TutorialGroup>& tutorialGroups();
// The group's heading in the centre ("入门", "待办", …).
QString tutorialGroupLabel(TutorialGroup group);
// The group named as in the tutorial list ("basics"); none for an unknown name.
std::optional<TutorialGroup> tutorialGroupFromName(const QString& name);

// Who a tutorial is for. Nothing is restricted by it: every tutorial is shown to everybody.
enum class TutorialAudience { everyone };

// Where an action step leads. The desktop home maps the index to a tab: 0 tasks, 1 calendar,
// 2 focus, 3 and above settings.
enum class TutorialTarget { taskList = 0, calendarTab = 1, focusTab = 2, settingsTab = 3, dataSection = 4 };

std::optional<TutorialTarget> tutorialTargetFromName(const QString& name);

struct TutorialTextStep {
    QString title;  // may be empty
    QStringList paragraphs;
};

struct TutorialTipsStep {
    QString title;
    QStringList tips;
};

// Paragraphs are shown above the pictures.
struct TutorialImageStep {
    QStringList images;  // asset paths ("assets/tutorial/…")
    QString title;       // may be empty
    QStringList paragraphs;
    std::optional<QString> caption;
};

// Two columns side by side; the right one is the highlighted one.
struct TutorialCompareStep {
    QString title;
    QString leftTitle;
    QStringList leftItems;
    QString rightTitle;
    QStringList rightItems;
};

// A button that closes the tutorial and opens a place of the program.
struct TutorialActionStep {
    QString title;
    QString body;
    QString buttonLabel;
    TutorialTarget target = TutorialTarget::taskList;
};

using TutorialStep =
    std::variant<TutorialTextStep, TutorialTipsStep, TutorialImageStep, TutorialCompareStep, TutorialActionStep>;

// One built-in tutorial. Raising its version makes it unseen again for everybody.
struct Tutorial {
    QString id;
    QString title;
    QString summary;
    TutorialGroup group = TutorialGroup::basics;
    TutorialAudience audience = TutorialAudience::everyone;
    QList<TutorialStep> steps;  // in display order
    int version = 1;

    // "<id>@v<version>", the mark a finished tutorial leaves in the progress record.
    QString seenKey() const;
};

// The student's progress, one record per installation, kept in the options box as a map
// {"seen": [texts], "muted": [texts], "progress": {id: step index}}.
struct TutorialState {
    QStringList seen;   // seen keys, in the order they were added
    QStringList muted;  // ids the student asked not to be reminded of
    QMap<QString, std::int64_t> progress;  // id → index of the last step shown

    // Reads a stored record as it comes: "seen" and "muted" keep their text elements,
    // "progress" its entries with an integer value; anything else is left out, and a value that
    // is not a map gives the empty state.
    static TutorialState fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const TutorialState&) const = default;
};
