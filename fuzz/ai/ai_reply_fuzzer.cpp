// Feeds arbitrary text to the reading of a model's reply: the object is dug out of it as the chat
// client does, then read as a draft and as steps. Besides crashes it checks every limit the
// draft promises: lengths, counts, the reminder's range, a start only for an activity and before
// its end, an end from today to five years ahead, local times only.
#include "mod/ai/ai_reply_validation.h"
#include "mod/ai/deepseek.h"
#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

// Unlike assert(), this still aborts in builds with NDEBUG, and the fuzzer records the abort as a
// crash.
void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Cutting a text at a length limit can split a character that takes two UTF-16 units, such as an
// emoji, and leave a lone high surrogate at the end.
bool wholeText(const QString& text)
{
    return text.isEmpty() || !text.back().isHighSurrogate();
}

// Holds for both ways of reading steps: titles are unique, timed steps come before untimed ones
// and no time lies past the task's end.
void checkSteps(const QList<AiStepDraft>& steps, const DateTime& taskEnd)
{
    check(steps.size() <= AiTaskDraft::kStepCount);
    QStringList titles;
    bool untimedSeen = false;
    for (const AiStepDraft& step : steps) {
        check(!step.title.isEmpty() && step.title.size() <= AiStepDraft::kTitleMax && wholeText(step.title));
        check(!titles.contains(step.title));
        titles << step.title;
        check(step.note.size() <= AiStepDraft::kNoteMax && wholeText(step.note));
        check(step.location.size() <= AiStepDraft::kLocationMax && wholeText(step.location));
        check(!step.startTime || (!step.startTime->isUtc() && *step.startTime <= taskEnd));
        check(!step.endTime || (!step.endTime->isUtc() && *step.endTime <= taskEnd));
        // With both times present the start must be strictly earlier; a step with only one of them
        // passes.
        check(!(step.startTime && step.endTime) || *step.startTime < *step.endTime);
        const bool timed = step.startTime || step.endTime;
        // Timed, timed, untimed passes; untimed followed by timed aborts. One time is enough to
        // make a step timed.
        check(!(timed && untimedSeen));
        untimedSeen = untimedSeen || !timed;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Runs once, before the first date is made, so local times don't depend on the machine's own
    // zone.
    static const bool zoned = [] {
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        return true;
    }();
    (void)zoned;

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<Json> reply = DeepSeekClient::_extractJson(text);
    if (!reply) {
        return 0;
    }

    AiReplyContext context;
    // A fixed clock makes a saved input give the same result on any day.
    context.now = DateTime::local(2026, 3, 1, 9, 5);
    // The options follow from the input's size, so the fuzzer varies them by itself: 30 bytes turn
    // on all three, 7 bytes none.
    context.autoSubtasks = size % 2 == 0;
    context.courseIdOf = [](const QString& name) -> std::optional<QString> {
        // Names with an "a" find a course and others don't, so both outcomes are reached.
        return name.contains(QLatin1Char('a')) ? std::optional<QString>(QStringLiteral("C1")) : std::nullopt;
    };
    // "exam" and "Ex am" differ only in case and a blank, which tries the matching of near-equal
    // tags.
    const QStringList library{QStringLiteral("exam"), QStringLiteral("作业"), QStringLiteral("Ex am")};
    const AiTaskDraft draft = AiReplyValidation::_fromJson(*reply, library, size % 3 == 0, size % 5 == 0, context);

    check(draft.summary.size() <= AiTaskDraft::kSummaryMax && wholeText(draft.summary));
    check(draft.description.size() <= AiTaskDraft::kDescriptionMax && wholeText(draft.description));
    check(draft.location.size() <= AiTaskDraft::kLocationMax && wholeText(draft.location));
    check(draft.tags.size() <= AiTaskDraft::kTagCount);
    for (const QString& tag : draft.tags) {
        check(!tag.isEmpty() && tag.size() <= AiTaskDraft::kTagMax && draft.tags.count(tag) == 1);
    }
    check(draft.reminderMinutes >= 0 && draft.reminderMinutes <= AiTaskDraft::kReminderMaxMinutes);
    check(draft.kind != TaskType::fixedlegacy);
    // Checked both ways: a fixed task must have a start, and no other kind may have one.
    check((draft.kind == TaskType::fixed) == draft.startTime.has_value());
    check(draft.reminderMinutes == 0 || (draft.kind != TaskType::remind && draft.kind != TaskType::memo));
    // The bound is midnight, not the current time: an end at 08:00 today passes although the clock
    // says 09:05.
    check(!draft.endTime.isUtc() && draft.endTime >= context.now.startOfDay());
    // Only the year is compared, so with 2026 as the current year any day of 2031 passes.
    check(draft.endTime.year() <= context.now.year() + 5);
    if (draft.startTime) {
        check(!draft.startTime->isUtc() && *draft.startTime < draft.endTime);
        // The span must stay below 744 hours; exactly 31 days aborts.
        check(draft.endTime - *draft.startTime < std::chrono::hours(31 * 24));
    }
    check(context.autoSubtasks || draft.steps.isEmpty());
    checkSteps(draft.steps, draft.endTime);

    QStringList notes;
    // Reads the steps directly as well, whatever autoSubtasks says, so odd-sized inputs reach this
    // code too.
    const QList<AiStepDraft> steps =
        AiReplyValidation::_parseSubtasks(*reply, {QStringLiteral("a")}, draft.endTime, draft.startTime, notes);
    checkSteps(steps, draft.endTime);
    return 0;
}
