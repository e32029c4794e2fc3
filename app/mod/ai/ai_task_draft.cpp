/*
 * Carries the AI requests from the user's input to a finished value, and writes a draft into a
 * task. Each request first loads the shared AiConfig, since the key, address and model are read
 * from it, then makes sure a model has been looked for, builds a prompt, sends it through the
 * model healing and hands the JSON to AiReplyValidation. Input that can't be used fails before the
 * chat request goes out. applyTo stands apart: it runs without waiting and changes the task it is
 * given.
 */
#include "mod/ai/ai_task_draft.h"

// Every awaited call is made in a statement of its own and awaited by name: g++ 12 may destroy a
// by-value argument of the co_await's own full expression twice.

#include "mod/ai/ai_config.h"
#include "mod/ai/ai_exception.h"
#include "mod/ai/ai_image.h"
#include "mod/ai/ai_prompts.h"
#include "mod/ai/ai_reply_validation.h"
#include "mod/ai/deepseek.h"
#include "mod/ai/model_resolver.h"
#include "mod/course_mount_store.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_tags.h"
#include "model/format_exception.h"
#include "model/sub_task.h"
#include "model/task.h"
#include "utils/clock.h"
#include "utils/date_format.h"
#include "utils/json.h"

#include <chrono>
#include <functional>

namespace {

// A lower temperature makes a model's answers vary less; reading a draft varies less than
// proposing steps.
constexpr double kDraftTemperature = 0.1;
constexpr double kStepsTemperature = 0.3;

// One attempt: a client built now from the settings, so a repeat after healing uses the model
// that was just resolved.
QCoro::Task<Json> askOnce(QString systemPrompt, QString userText, double temperature, QList<AiImagePart> images)
{
    const AiConfig& config = AiConfig::instance();
    // The client lives in this coroutine's frame, so it outlasts the awaited call.
    DeepSeekClient client(config.apiKey(), config.effectiveBaseUrl(), config.model());
    QCoro::Task<Json> asking = client.chatJson(systemPrompt, userText, temperature, images);
    Json reply = co_await std::move(asking);
    co_return reply;
}

QCoro::Task<Json> ask(QString systemPrompt, QString userText, double temperature, QList<AiImagePart> images = {})
{
    // The lambda is no coroutine itself: it copies its captures into askOnce's parameters, so a
    // running attempt doesn't need the lambda alive, and a repeat sends the same prompt, text and
    // pictures.
    std::function<QCoro::Task<Json>()> attempt = [systemPrompt, userText, temperature, images] {
        return askOnce(systemPrompt, userText, temperature, images);
    };
    QCoro::Task<Json> healing = ModelResolver::withModelHealing<Json>(std::move(attempt));
    Json reply = co_await std::move(healing);
    co_return reply;
}

// With neither a chosen nor a resolved model, the automatic choice is made first (whatever it
// gives, the request goes on with the effective model).
QCoro::Task<> resolveWhenNoModel()
{
    const AiConfig& config = AiConfig::instance();
    if (config.resolvedModel().isEmpty() && config.chosenModel().isEmpty()) {
        QCoro::Task<QString> resolving = ModelResolver::resolve();
        co_await std::move(resolving);
    }
}

QCoro::Task<> loadSettings()
{
    QCoro::Task<> loading = AiConfig::instance().load();
    co_await std::move(loading);
}

// Reads the clock, the courses and the sub-step setting at the moment of the call, so it has to
// come after loadSettings.
QString draftPrompt(const QStringList& tags, bool fromImage)
{
    QStringList courseNames;
    for (const CourseChoice& choice : courseChoices()) {
        courseNames.append(choice.name);
    }
    return AiPrompts::_buildSystemPrompt(Clock::now(), tags, courseNames, AiConfig::instance().autoSubtasks(),
                                         fromImage);
}

// At most `max` UTF-16 code units, without cutting a pair in two.
QString leftUnits(const QString& text, qsizetype max)
{
    QString cut = text.left(max);
    // A last unit that is a high surrogate has lost its partner to the cut. With max 4000 and a
    // pair at indexes 3999 and 4000, the result is 3999 units long. A text that wasn't shortened
    // is left as it is.
    if (cut.size() < text.size() && !cut.isEmpty() && cut.back().isHighSurrogate()) {
        cut.chop(1);
    }
    return cut;
}

} // namespace

AiReplyContext AiReplyContext::current()
{
    AiReplyContext context;
    context.now = Clock::now();
    context.autoSubtasks = AiConfig::instance().autoSubtasks();
    // The course list is read once and kept inside the closure, so the names in one reply are
    // matched against one and the same list.
    context.courseIdOf = [choices = courseChoices()](const QString& name) { return resolveCourseId(name, choices); };
    return context;
}

QStringList AiTaskDraft::_existingTags()
{
    try {
        // A null helper and an exception both end at the empty list below, so trouble with the
        // tags doesn't stop a request.
        if (DatabaseHelper* db = _tagDb()) {
            return DatabaseModExt::getTagLibrary(*db);
        }
    } catch (...) {
        // An unreadable library reads as an empty one.
    }
    return {};
}

QCoro::Task<AiTaskDraft> AiTaskDraft::fromText(QString text)
{
    QCoro::Task<> loading = loadSettings();
    co_await std::move(loading);
    const QStringList tags = _existingTags();

    // Trimmed before the length is tested, so blanks around the text don't count towards the
    // limit.
    QString content = text.trimmed();
    if (content.isEmpty()) {
        throw AiException(QStringLiteral("先粘贴一段文字"));
    }
    // Noted before the cut, because afterwards the length no longer shows it and the reading of
    // the reply needs to know.
    const bool clipped = content.size() > kTextMax;
    if (clipped) {
        content = leftUnits(content, kTextMax);
    }

    QCoro::Task<> resolving = resolveWhenNoModel();
    co_await std::move(resolving);

    const QString prompt = draftPrompt(tags, false);
    QCoro::Task<Json> asking = ask(prompt, content, kDraftTemperature);
    const Json reply = co_await std::move(asking);
    // The reply's tags are mapped onto the same list the prompt was built from. The context is
    // taken after the reply has arrived, so times are tested against the clock at reading, not at
    // sending.
    co_return AiReplyValidation::_fromJson(reply, tags, clipped, false, AiReplyContext::current());
}

QCoro::Task<AiTaskDraft> AiTaskDraft::fromImages(QStringList paths, QString text)
{
    QCoro::Task<> loading = loadSettings();
    co_await std::move(loading);
    if (paths.isEmpty()) {
        throw AiException(QStringLiteral("没有可识别的图片"));
    }

    QList<AiImagePart> images;
    // Paths after the third are ignored without an error.
    for (const QString& path : paths.mid(0, kImageCount)) {
        // Carries the message out of the handler. One picture with a FormatException ends the
        // whole request, even when the others could be read; other exceptions pass through
        // unchanged.
        std::optional<QString> unusable;
        try {
            QCoro::Task<AiImagePart> reading = AiImage::fromFile(path);
            AiImagePart image = co_await std::move(reading);
            images.append(std::move(image));
        } catch (const FormatException& e) {
            unusable = e.message();
        }
        if (unusable) {
            throw AiException(*unusable);
        }
    }

    QCoro::Task<> resolving = resolveWhenNoModel();
    co_await std::move(resolving);

    const QString hint = text.trimmed();
    QString message = QStringLiteral("请读出这张图里的内容，整理成一条待办。");
    if (!hint.isEmpty()) {
        message += QStringLiteral("图之外还有这段文字可以参考（可能不完整，以图为准）：\n") + hint;
    }
    const QStringList tags = _existingTags();

    const QString prompt = draftPrompt(tags, true);
    QCoro::Task<Json> asking = ask(prompt, message, kDraftTemperature, images);
    const Json reply = co_await std::move(asking);
    co_return AiReplyValidation::_fromJson(reply, tags, false, true, AiReplyContext::current());
}

QCoro::Task<QList<AiStepDraft>> AiTaskDraft::subtasksFor(Task task)
{
    QCoro::Task<> loading = loadSettings();
    co_await std::move(loading);
    const QString title = task.summary.trimmed();
    if (title.isEmpty()) {
        throw AiException(QStringLiteral("这条待办还没有标题，先写上标题再拆"));
    }

    QCoro::Task<> resolving = resolveWhenNoModel();
    co_await std::move(resolving);

    // Trimmed, non-empty titles go both into the message and to the parsing, so a repeat is ruled
    // out even if the model ignores the request.
    QStringList existing;
    for (const SubTask& step : task.subtasks) {
        const QString trimmed = step.title.trimmed();
        if (!trimmed.isEmpty()) {
            existing.append(trimmed);
        }
    }

    // Only for an activity is startTime a start of its own; applyTo, for one, fills it with the
    // end when a draft has none. For other kinds it is neither sent nor used as a lower bound for
    // the steps.
    const bool activity = task.type == TaskType::fixed || task.type == TaskType::fixedlegacy;
    QString message = QStringLiteral("待办标题：") + title + QLatin1Char('\n');
    if (const QString description = task.description.trimmed(); !description.isEmpty()) {
        message += QStringLiteral("补充说明：") + description + QLatin1Char('\n');
    }
    if (const QString location = task.location.trimmed(); !location.isEmpty()) {
        message += QStringLiteral("地点：") + location + QLatin1Char('\n');
    }
    if (activity) {
        message += QStringLiteral("开始时间：") + AiReplyValidation::_fmt(task.startTime) + QLatin1Char('\n');
    }
    message += QStringLiteral("截止时间：") + AiReplyValidation::_fmt(task.endTime) + QLatin1Char('\n');
    if (!existing.isEmpty()) {
        message += QStringLiteral("已有的子待办（不要重复）：") + existing.join(QStringLiteral("、")) + QLatin1Char('\n');
    }

    const QString prompt = AiPrompts::_subtaskSystemPrompt(task);
    QCoro::Task<Json> asking = ask(prompt, message, kStepsTemperature);
    const Json reply = co_await std::move(asking);
    QStringList notes;
    co_return AiReplyValidation::_parseSubtasks(reply, existing, task.endTime,
                                                activity ? std::optional<DateTime>(task.startTime) : std::nullopt,
                                                notes);
}

void AiTaskDraft::applyTo(Task& task) const
{
    task.summary = summary;
    // An empty text, tag list, place, course or step list leaves the task's own value standing.
    // The title, times, kind and priority are overwritten in every case, even by an empty title.
    if (!description.isEmpty()) {
        task.description = description;
    }
    task.endTime = endTime;
    // Without a start, both times are the end.
    task.startTime = startTime.value_or(endTime);
    task.applyKind(kind);
    // Taken from the task rather than the draft, so it follows the end as applyKind left it.
    task.repeatEndsTime = dateOnly(task.endTime);
    task.priority = priority;
    if (!tags.isEmpty()) {
        task.tags = tags;
    }
    if (!location.isEmpty()) {
        task.location = location;
    }
    if (courseId && !courseId->isEmpty()) {
        task.courseId = courseId;
    }
    if (!steps.isEmpty()) {
        // Steps replace the task's list as a whole; they are not merged into it.
        task.subtasks.clear();
        for (const AiStepDraft& step : steps) {
            task.subtasks.append(SubTask(step.title, step.note, step.location, step.startTime, step.endTime));
        }
    }
    const DateTime now = Clock::now();
    // The type is read from the task after applyKind. A lead of 0 leaves the reminder fields
    // untouched here.
    if (reminderMinutes > 0 && task.type != TaskType::memo) {
        // The anchor depends on the task, so its times and kind must be set by now. An anchor of
        // 10:00 with a lead of 30 gives 9:30; applied at 9:45 that moment has passed and no
        // reminder is set here.
        const DateTime moment = task.reminderAnchor() - std::chrono::minutes(reminderMinutes);
        if (moment > now) {
            task.reminderEnabled = true;
            task.reminderTime = moment;
        }
    }
    task.markEdited();
}
