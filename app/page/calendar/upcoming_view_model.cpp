/*
 * Works out the texts, colours and measures of the upcoming face from the values passed in,
 * keeping nothing between calls. build has layoutUpcoming split the items into a top one, others
 * running and later ones, then maps these to the head, the deck and the rows. Items are told apart
 * by dedupeKey, which is how a pin, a picker row and the head refer to the same one.
 */
#include "upcoming_view_model.h"

#include "design/app_accent.h"
#include "design/system_colors.h"
#include "model/upcoming.h"
#include "utils/time_helper.h"

#include <algorithm>

namespace UpcomingViewModel {

namespace {

// Black at `opacity` laid over `base`.
QColor darkened(const QColor& base, double opacity)
{
    // Black adds nothing to a channel, so the blend is a plain scaling: at opacity 0.075 a white
    // channel of 1.0 becomes 0.925. The result is opaque whatever the alpha of `base`.
    const double keep = 1.0 - opacity;
    return QColor::fromRgbF(float(base.redF() * keep), float(base.greenF() * keep), float(base.blueF() * keep),
                            1.0f);
}

Head headOf(const UpcomingItem& item, const DateTime& now, bool dark)
{
    Head head;
    head.key = item.dedupeKey();
    head.running = item.isRunningAt(now);
    head.accent = head.running ? runningGreen(dark) : kindAccent(item.kind(), dark);
    head.countdown = upcomingCountdown(item, now);
    head.kindLabel = kindLabel(item.kind());
    head.title = item.title();
    head.timeLine = upcomingWhen(item, now);
    if (item.end()) {
        // Converted to local time before the hour and minute are read. The date is not printed, so
        // an end on a later day shows just its time.
        const DateTime end = item.end()->toLocal();
        head.timeLine += QStringLiteral(" – ") + TimeHelper::twoDigits(end.hour()) + QLatin1Char(':') +
                         TimeHelper::twoDigits(end.minute());
    }
    head.location = item.location();
    head.detail = item.detail();
    head.hasTask = item.task() != nullptr;
    head.hasPeriod = item.period() != nullptr;
    return head;
}

Row rowOf(const UpcomingItem& item, const DateTime& now, bool dark)
{
    QStringList parts{upcomingWhen(item, now)};
    if (!item.location().isEmpty()) {
        parts.append(item.location());
    }
    const QString countdown = upcomingCountdown(item, now);
    // This compares display text, so it has to stay equal to what upcomingCountdown returns for a
    // running item. If the wording changes there alone, the countdown appears in the row.
    if (countdown != QStringLiteral("进行中")) {
        parts.append(countdown);
    }
    return {item.dedupeKey(), kindAccent(item.kind(), dark), item.title(), parts.join(QStringLiteral(" · "))};
}

}  // namespace

QString kindLabel(UpcomingKind kind)
{
    switch (kind) {
    case UpcomingKind::course:
        return QStringLiteral("课程");
    case UpcomingKind::exam:
        return QStringLiteral("考试");
    case UpcomingKind::activity:
        return QStringLiteral("日程");
    case UpcomingKind::deadline:
        return QStringLiteral("截止");
    case UpcomingKind::remind:
        return QStringLiteral("提醒");
    }
    // Reached by a value outside the cases above. With no default in the switch, a compiler can
    // warn about a kind added later without a label.
    return {};
}

QColor kindAccent(UpcomingKind kind, bool dark)
{
    switch (kind) {
    case UpcomingKind::course:
        return AppAccent::primary();
    case UpcomingKind::exam:
        return QColor::fromRgba(dark ? 0xFFFF453Au : 0xFFFF3B30u);
    case UpcomingKind::activity:
        return QColor::fromRgba(dark ? 0xFFBF5AF2u : 0xFFAF52DEu);
    case UpcomingKind::deadline:
        return QColor::fromRgba(dark ? 0xFFFF9F0Au : 0xFFFF9500u);
    case UpcomingKind::remind:
        return QColor::fromRgba(dark ? 0xFF0A84FFu : 0xFF007AFFu);
    }
    return AppAccent::primary();
}

QColor runningGreen(bool dark)
{
    return QColor::fromRgba(dark ? 0xFF30D158u : 0xFF34C759u);
}

QColor cardColor(bool dark)
{
    // The card of the design kit: white, or the elevated background in dark.
    return pageBackground(dark, dark);
}

// The layers get thinner as they multiply, so the whole deck grows slowly: 13 for one, 22 for two,
// 27 for three, 32 for four. A count of 0 would give 7, but deck does not ask for it because its
// loop does not run.
double deckLayerHeight(int count)
{
    switch (count) {
    case 1:
        return 13;
    case 2:
        return 11;
    case 3:
        return 9;
    case 4:
        return 8;
    default:
        return 7;
    }
}

QList<DeckLayer> deck(int count, bool dark)
{
    QList<DeckLayer> layers;
    const QColor card = cardColor(dark);
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        DeckLayer layer;
        layer.height = deckLayerHeight(count);
        // Each layer sits 5 further in than the one above until the limit: five layers get 5, 10,
        // 15, 20 and 20.
        layer.inset = std::clamp((i + 1) * 5.0, 0.0, 20.0);
        layer.radius = last ? 12 : 10;
        // The tint deepens downwards. Three layers take opacities 0.075, 0.095 and 0.115 in light,
        // or 0.22, 0.25 and 0.28 in dark.
        layer.top = darkened(card, dark ? 0.22 + 0.03 * i : 0.075 + 0.02 * i);
        layer.bottom = card;
        layer.shadow = last;
        if (last) {
            layer.shadowColor = QColor::fromRgbF(0, 0, 0, dark ? 0.3f : 0.1f);
            layer.shadowOffset = 5;
            layer.shadowBlur = 12;
        }
        layers.append(layer);
    }
    return layers;
}

std::optional<Face> build(const QList<UpcomingItem>& items, const DateTime& now,
                          const std::optional<QString>& pinnedKey, bool dark)
{
    // The choice of the top item, pin included, is left to layoutUpcoming. The same `now` goes to
    // the head and the rows below, so their countdowns are measured from one moment.
    const std::optional<UpcomingLayout> layout = layoutUpcoming(items, now, pinnedKey);
    if (!layout) {
        return std::nullopt;
    }
    Face face;
    face.head = headOf(layout->top, now, dark);
    // The head is not counted here: two other running items give two layers 11 high, and none
    // gives an empty deck.
    face.deck = deck(int(layout->otherRunning.size()), dark);
    face.running = layout->running;
    for (const UpcomingItem& item : layout->later) {
        face.rows.append(rowOf(item, now, dark));
    }
    return face;
}

QList<PickRow> pickRows(const QList<UpcomingItem>& running, const QString& topKey)
{
    QList<PickRow> rows;
    for (const UpcomingItem& item : running) {
        QString line = QStringLiteral("进行中");
        if (!item.location().isEmpty()) {
            line += QStringLiteral(" · ") + item.location();
        }
        // The key serves twice: it marks the row now on top, and the picker answers with it when
        // the row is chosen.
        const QString key = item.dedupeKey();
        rows.append({key, item.title(), line, key == topKey});
    }
    return rows;
}

std::optional<QString> keptPin(const std::optional<QString>& pinnedKey, const QList<UpcomingItem>& items,
                               const DateTime& now)
{
    if (!pinnedKey) {
        return std::nullopt;
    }
    // One item must pass both tests. A pin whose item is still listed but no longer runs is
    // dropped, and an empty list drops any pin.
    const bool running = std::any_of(items.cbegin(), items.cend(), [&](const UpcomingItem& item) {
        return item.dedupeKey() == *pinnedKey && item.isRunningAt(now);
    });
    return running ? pinnedKey : std::nullopt;
}

PeriodSheet periodSheet(const Period& period)
{
    PeriodSheet sheet;
    sheet.title = period.summary;
    sheet.time = period.friendlyTimeStartDayBased();
    sheet.location = period.location.trimmed();
    sheet.description = period.description.trimmed();
    sheet.showsCourseButton = period.type == PeriodType::classes;
    // The button depends on the type alone. A class without a source uid still shows it, with an
    // empty courseId; for other types courseId stays empty too.
    if (sheet.showsCourseButton) {
        sheet.courseId = period.sourceUid.value_or(QString());
    }
    return sheet;
}

}  // namespace UpcomingViewModel
