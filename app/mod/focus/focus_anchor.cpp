/*
 * Turns a saved focus clock into figures for a later moment, and to and from JSON. An anchor holds
 * totals up to phaseSince; worked(), rested() and currentSegmentRemaining() add only the part of
 * the current segment spent since then, and switchingTo() folds that part into the totals.
 * advanceFocusAnchor() repeats this at each segment end, while replayFocusAnchor() first settles
 * how much time to count, using the time since boot. FocusAnchorStore keeps the JSON text in the
 * options box and reads it back through fromJson().
 */
#include "mod/focus/focus_anchor.h"

#include "database/database_helper.h"
#include "model/focus_device.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/iso_text.h"
#include "utils/json.h"
#include "utils/json_utils.h"
#include "utils/locator.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace std::chrono;

namespace {

// Bounds the replay when segments are tiny against the time away: with one minute each of work and
// rest, 2000 steps cover 2000 minutes.
constexpr int kMaxReplaySteps = 2000;
// Minutes beyond this come only from damaged data; clamping keeps the durations from overflowing.
constexpr std::int64_t kMaxAnchorMinutes = 100LL * 366 * 24 * 60;
// The division by 1000 lets the figure become microseconds without overflow; the one by 4 leaves
// room to add such figures together.
constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max() / 1000 / 4;
constexpr std::int64_t kMaxUs = std::numeric_limits<std::int64_t>::max() / 4;
// A change of the wall clock against the time since boot smaller than this is the jitter of
// reading the two, not a clock set (as the task upkeep's journal takes it).
constexpr microseconds kClockStep = seconds(1);

const char* phaseText(FocusPhaseName p)
{
    switch (p) {
    case FocusPhaseName::resting:
        return "resting";
    case FocusPhaseName::paused:
        return "paused";
    case FocusPhaseName::working:
        break;
    }
    return "working";
}

// A value that is not text is taken in its JSON form, so a uid stored as the number 42 reads as
// "42".
std::optional<QString> anchorTextForm(const Json& value)
{
    if (value.is_null()) {
        return std::nullopt;
    }
    return value.is_string() ? toQString(value.get<std::string>()) : toQString(value.dump());
}

// A number truncated toward zero and clamped to ±limit; the fallback when missing or null; no
// value when of another kind.
std::optional<std::int64_t> wholeNumber(const Json& map, const char* key, std::int64_t fallback, std::int64_t limit)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) {
        return fallback;
    }
    if (it->is_number_integer()) {
        if (it->is_number_unsigned()) {
            // Compared as unsigned, because a value above the signed range could turn negative if
            // it were read as a signed number first.
            return std::min<std::uint64_t>(it->get<std::uint64_t>(), std::uint64_t(limit));
        }
        return std::clamp(it->get<std::int64_t>(), -limit, limit);
    }
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (std::isnan(d)) {
            return std::nullopt;
        }
        // Clamping comes before the cast, since casting a double outside the integer's range is
        // undefined; infinities end at the limit the same way, and -2.7 becomes -2.
        return static_cast<std::int64_t>(std::clamp(std::trunc(d), double(-limit), double(limit)));
    }
    return std::nullopt;
}

std::optional<QString> optionalText(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) {
        return std::nullopt;
    }
    return toQString(it->get<std::string>());
}

// A figure written only by newer copies: none when missing or damaged.
std::optional<std::int64_t> optionalNumber(const Json& map, const char* key)
{
    if (map.find(key) == map.end()) {
        return std::nullopt;
    }
    const auto value = wholeNumber(map, key, 0, kMaxUs);
    return value;
}

}  // namespace

microseconds focusClockOffset()
{
    // Both clocks advance together, so the difference stays put, apart from reading jitter, until
    // the wall clock is set.
    return microseconds(Clock::now().microsecondsSinceEpoch()) - Clock::elapsed();
}

bool focusClockStepped(microseconds from, microseconds to)
{
    // A move of exactly one second, either way, still counts as jitter.
    const microseconds step = to - from;
    return step > kClockStep || step < -kClockStep;
}

FocusAnchor::Duration FocusAnchor::segmentLength() const
{
    return phase == FocusPhaseName::resting ? Duration(minutes(restMinutes)) : Duration(minutes(workMinutes));
}

FocusAnchor::Duration FocusAnchor::leftAtSince() const
{
    // Negative minutes from a saved copy become a zero length, which also keeps the clamp's upper
    // bound from falling below its lower one.
    const Duration length = std::max(segmentLength(), Duration(0));
    return std::clamp(segmentLeft.value_or(length), Duration(0), length);
}

namespace {

// The time of the current segment spent between the anchor's phaseSince and `at`.
FocusAnchor::Duration spentSince(const FocusAnchor& a, const DateTime& at)
{
    if (a.phase == FocusPhaseName::paused) {
        return FocusAnchor::Duration(0);
    }
    // The upper bound is what was left at phaseSince, not the full length: with 10 of 25 minutes
    // left, a moment 12 minutes later counts 10.
    return std::clamp(at - a.phaseSince, FocusAnchor::Duration(0), a.leftAtSince());
}

}  // namespace

FocusAnchor::Duration FocusAnchor::worked(const DateTime& at) const
{
    return phase == FocusPhaseName::working ? workedBefore + spentSince(*this, at) : workedBefore;
}

FocusAnchor::Duration FocusAnchor::rested(const DateTime& at) const
{
    return phase == FocusPhaseName::resting ? restedBefore + spentSince(*this, at) : restedBefore;
}

FocusAnchor::Duration FocusAnchor::currentSegmentRemaining(const DateTime& at) const
{
    return leftAtSince() - spentSince(*this, at);
}

FocusAnchor FocusAnchor::switchingTo(FocusPhaseName to, const DateTime& at) const
{
    if (to == phase) {
        // Returned untouched: phaseSince does not move, so asking for the current phase never
        // restarts its segment.
        return *this;
    }
    FocusAnchor next = *this;
    next.phase = to;
    next.phaseSince = at;
    // Both totals are read from this anchor, which still has the old phase and phaseSince, so only
    // the phase being left grows. Asked of `next`, they would miss the time since the old
    // phaseSince.
    next.workedBefore = worked(at);
    next.restedBefore = rested(at);
    // The remainder belonged to the old segment; without it the new one starts at full length.
    next.segmentLeft.reset();
    return next;
}

Json FocusAnchor::toJson() const
{
    Json out = Json::object();
    out["uid"] = toStdString(uid);
    // With the zone's offset: a time in the hour the clock goes back reads back as the instant it
    // was, not as the first showing of that wall-clock time an hour earlier.
    out["startedAt"] = isoTextWithOffsetUtf8(startedAt);
    out["phase"] = phaseText(phase);
    out["phaseSince"] = isoTextWithOffsetUtf8(phaseSince);
    // Fractions of a millisecond are dropped, so a copy read back can differ slightly from the
    // anchor written. The boot figures below keep whole microseconds.
    out["workedMs"] = duration_cast<milliseconds>(workedBefore).count();
    out["restedMs"] = duration_cast<milliseconds>(restedBefore).count();
    out["workMinutes"] = workMinutes;
    out["restMinutes"] = restMinutes;
    if (segmentLeft) {
        out["segmentLeftMs"] = duration_cast<milliseconds>(*segmentLeft).count();
    }
    if (rounds) {
        out["rounds"] = *rounds;
    }
    // The two go together, since a time since boot means nothing without the machine start it was
    // measured in.
    if (!bootId.isEmpty() && bootAt) {
        out["bootId"] = toStdString(bootId);
        out["bootAtUs"] = bootAt->count();
    }
    if (startOffset) {
        out["startOffsetUs"] = startOffset->count();
    }
    return out;
}

std::optional<FocusAnchor> FocusAnchor::fromJson(const Json& map)
{
    if (!map.is_object()) {
        return std::nullopt;
    }
    FocusAnchor a;
    const auto uidOf = [&]() -> std::optional<QString> {
        const auto it = map.find("uid");
        return it == map.end() ? std::nullopt : anchorTextForm(*it);
    };
    const auto uid = uidOf();
    if (!uid || uid->isEmpty()) {
        return std::nullopt;
    }
    a.uid = *uid;
    const auto timeOf = [&](const char* key) -> std::optional<DateTime> {
        const auto it = map.find(key);
        if (it == map.end()) {
            return std::nullopt;
        }
        const auto text = anchorTextForm(*it);
        const std::optional<DateTime> read = text ? parseIso8601(*text) : std::nullopt;
        return read ? std::optional<DateTime>(read->toLocal()) : std::nullopt;
    };
    const auto started = timeOf("startedAt");
    if (!started) {
        return std::nullopt;
    }
    a.startedAt = *started;
    const auto phaseIt = map.find("phase");
    const std::string phase = phaseIt != map.end() && phaseIt->is_string() ? phaseIt->get<std::string>() : std::string();
    // A missing or unknown phase is read as working rather than losing the run.
    a.phase = phase == "resting" ? FocusPhaseName::resting
              : phase == "paused" ? FocusPhaseName::paused
                                  : FocusPhaseName::working;
    // Without a readable phaseSince the current segment counts from the session's start.
    a.phaseSince = timeOf("phaseSince").value_or(a.startedAt);
    // A missing figure takes its default here, but one of the wrong kind gives no value, and the
    // whole copy is then refused.
    const auto workedMs = wholeNumber(map, "workedMs", 0, kMaxMs);
    const auto restedMs = wholeNumber(map, "restedMs", 0, kMaxMs);
    const auto work = wholeNumber(map, "workMinutes", 60, kMaxAnchorMinutes);
    const auto rest = wholeNumber(map, "restMinutes", 15, kMaxAnchorMinutes);
    if (!workedMs || !restedMs || !work || !rest) {
        return std::nullopt;
    }
    a.workedBefore = milliseconds(*workedMs);
    a.restedBefore = milliseconds(*restedMs);
    a.workMinutes = *work;
    a.restMinutes = *rest;
    // Written only by newer copies; a damaged value is read as not known rather than losing the run.
    if (const auto left = wholeNumber(map, "segmentLeftMs", -1, kMaxMs); left && *left >= 0) {
        a.segmentLeft = milliseconds(*left);
    }
    // The fallback of -1 marks a missing key, because 0 is a real figure: no round finished yet.
    if (const auto done = wholeNumber(map, "rounds", -1, kMaxMs); done && *done >= 0) {
        a.rounds = *done;
    }
    const std::optional<QString> boot = optionalText(map, "bootId");
    const std::optional<std::int64_t> bootAt = optionalNumber(map, "bootAtUs");
    // Taken only as a pair, so a damaged half leaves both unset and the replay then treats the
    // machine start as unknown.
    if (boot && !boot->isEmpty() && bootAt && *bootAt >= 0) {
        a.bootId = *boot;
        a.bootAt = microseconds(*bootAt);
    }
    if (const std::optional<std::int64_t> offset = optionalNumber(map, "startOffsetUs")) {
        a.startOffset = microseconds(*offset);
    }
    return a;
}

// With 60 minutes of work and 15 of rest, an anchor working since 9:00 and replayed to 10:20 ends
// its work at 10:00 and its rest at 10:15. The result is working since 10:15, with 60 minutes
// worked and 15 rested before that, and one round done.
FocusAnchor advanceFocusAnchor(const FocusAnchor& anchor, const DateTime& now, std::int64_t* roundsDone)
{
    FocusAnchor a = anchor;
    std::int64_t ended = 0;
    for (int step = 0; step < kMaxReplaySteps; ++step) {
        if (a.phase == FocusPhaseName::paused) {
            break;
        }
        const FocusAnchor::Duration length = a.segmentLength();
        // A segment without length would end at its own start, and the loop would spin to its step
        // limit without moving on.
        if (length <= FocusAnchor::Duration(0)) {
            break;
        }
        // The segment ends when what was left of it at phaseSince has run out; a clock set back
        // before phaseSince ends nothing.
        const DateTime end = a.phaseSince + a.leftAtSince();
        if (now.isBefore(end) || now.isBefore(a.phaseSince)) {
            break;
        }
        if (a.phase == FocusPhaseName::resting) {
            // The switch is made at the segment's end, not at `now`, so the time beyond it falls
            // to the next segment.
            a = a.switchingTo(FocusPhaseName::working, end);
            continue;
        }
        ++ended;
        if (a.rounds) {
            ++*a.rounds;
        }
        if (a.restMinutes > 0) {
            a = a.switchingTo(FocusPhaseName::resting, end);
        } else {
            // Without a rest, work follows work, and switchingTo() changes nothing for the same
            // phase, so the next segment is opened by hand. The remainder must be added to the
            // total before it is cleared.
            a.workedBefore += a.leftAtSince();
            a.phaseSince = end;
            a.segmentLeft.reset();
        }
    }
    if (roundsDone) {
        *roundsDone = ended;
    }
    return a;
}

FocusReplay replayFocusAnchor(const FocusAnchor& anchor, const DateTime& wallNow, microseconds bootNow, const QString& bootId)
{
    FocusReplay out;
    const microseconds offsetNow = microseconds(wallNow.microsecondsSinceEpoch()) - bootNow;
    // An empty id matches nothing, so copies without one are not taken as written in this machine
    // start.
    const bool sameBoot = !bootId.isEmpty() && anchor.bootId == bootId && anchor.bootAt;
    microseconds counted(0);
    if (sameBoot) {
        counted = std::max(bootNow - *anchor.bootAt, microseconds(0));
        if (anchor.startOffset) {
            // If the distance was 1000 s when the start was read and is 1060 s now, the wall clock
            // was set a minute forward and the shift is 60 s.
            out.startShift = offsetNow - *anchor.startOffset;
        }
    }
    // Built from phaseSince instead of `wallNow`, so a clock set while away does not change the
    // time counted. In another machine start this is phaseSince itself, where only a segment with
    // nothing left can still end.
    out.at = anchor.phaseSince + counted;
    out.advanced = advanceFocusAnchor(anchor, out.at, &out.roundsDone);
    return out;
}

namespace FocusAnchorStore {

namespace {

constexpr const char* kKey = FocusDevice::kAnchorKey;

DatabaseHelper* store()
{
    return Locator::tryFind<DatabaseHelper>(SharedTags::db);
}

}  // namespace

void save(const FocusAnchor& anchor)
{
    try {
        if (DatabaseHelper* db = store()) {
            DatabaseHelper::putSoon(db->optionsBox(), QString::fromLatin1(kKey), quarn::Value(anchor.toJson().dump()));
        }
    } catch (...) {
        // A lost copy only costs the replay after a crash; the run itself goes on.
    }
}

std::optional<FocusAnchor> load()
{
    try {
        DatabaseHelper* db = store();
        if (!db) {
            return std::nullopt;
        }
        const auto stored = DatabaseHelper::read(db->optionsBox(), QString::fromLatin1(kKey));
        const auto* text = stored ? stored->as<std::string>() : nullptr;
        if (!text || text->empty()) {
            return std::nullopt;
        }
        // Parsing without exceptions gives a discarded value for broken text, which is turned away
        // below together with JSON that is not an object.
        const Json decoded = Json::parse(*text, nullptr, false);
        if (decoded.is_discarded() || !decoded.is_object()) {
            return std::nullopt;
        }
        return FocusAnchor::fromJson(decoded);
    } catch (...) {
        return std::nullopt;
    }
}

void clear()
{
    // A failed delete goes unreported, so the old copy may still be there for a later load().
    try {
        if (DatabaseHelper* db = store()) {
            DatabaseHelper::deleteSoon(db->optionsBox(), QString::fromLatin1(kKey));
        }
    } catch (...) {
    }
}

}  // namespace FocusAnchorStore
