#pragma once

#include "model/period.h"
#include "model/upcoming_item.h"
#include "utils/date_time.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// What the calendar tab's upcoming face (UpcomingView.qml) shows, without a display: a pure
// function of the item list, one reading of the clock and the pinned key (the running item the
// user put on top), in light or dark appearance.
//
// The face is the head card of the top item, a deck of thin layers for the other items running
// at the same time, and one row for each item that is not running. Every colour is resolved for
// the appearance asked for: the kinds' accents, and green for whatever runs now.
namespace UpcomingViewModel {

// "课程", "考试", "日程", "截止", "提醒".
QString kindLabel(UpcomingKind kind);
// The accent: the app's pink for a class; red, purple, orange and blue in their light and dark
// values for the others.
QColor kindAccent(UpcomingKind kind, bool dark);
// 0xFF34C759 / 0xFF30D158.
QColor runningGreen(bool dark);
// The card colour: white, or the secondary system background in dark.
QColor cardColor(bool dark);

struct Head {
    QString key;
    bool running = false;
    // The bar and the countdown: green while running, else the kind's accent.
    QColor accent;
    QString countdown;
    QString kindLabel;
    QString title;
    // The start text, then " – " and the end as HH:mm when the item has an end.
    QString timeLine;
    QString location;
    QString detail;
    bool hasTask = false;
    bool hasPeriod = false;
};

// One layer of the deck under the head card, counted from the top.
struct DeckLayer {
    double height = 0.0;
    // On both sides.
    double inset = 0.0;
    // Of the bottom corners; the top ones are square.
    double radius = 0.0;
    // The gradient: the tinted card colour at the top, the card colour at the bottom.
    QColor top;
    QColor bottom;
    // Only the last layer: black at 0.1 (0.3 in dark), 5 down, blur 12.
    bool shadow = false;
    QColor shadowColor;
    double shadowOffset = 0.0;
    double shadowBlur = 0.0;
};

struct Row {
    QString key;
    QColor accent;
    QString title;
    // The start text, the location when there is one, the countdown unless it is "进行中",
    // joined by " · ".
    QString line;
};

// A row of the running picker.
struct PickRow {
    QString key;
    QString title;
    // "进行中", then " · " and the location when there is one.
    QString line;
    bool current = false;
};

struct Face {
    Head head;
    QList<DeckLayer> deck;
    QList<Row> rows;
    // Every running item, the head included when it runs, in list order: the picker's rows.
    QList<UpcomingItem> running;
};

// None for an empty list (the face shows its empty state).
std::optional<Face> build(const QList<UpcomingItem>& items, const DateTime& now,
                          const std::optional<QString>& pinnedKey, bool dark);

// 13, 11, 9, 8 for one to four layers, 7 from five on.
double deckLayerHeight(int count);
QList<DeckLayer> deck(int count, bool dark);

QList<PickRow> pickRows(const QList<UpcomingItem>& running, const QString& topKey);

// The pin a new item list keeps: `pinnedKey` while an item of `items` with that key runs at
// `now`, else none.
std::optional<QString> keptPin(const std::optional<QString>& pinnedKey, const QList<UpcomingItem>& items,
                               const DateTime& now);

// The detail sheet of a class or an exam.
struct PeriodSheet {
    QString title;
    // Period::friendlyTimeStartDayBased.
    QString time;
    // Trimmed; empty lines are not shown.
    QString location;
    QString description;
    // Only a class offers "查看课程详情": its course is the one whose id the class carries as its
    // source uid (a class period's fromUid holds nothing).
    bool showsCourseButton = false;
    QString courseId;
};
PeriodSheet periodSheet(const Period& period);

}  // namespace UpcomingViewModel
