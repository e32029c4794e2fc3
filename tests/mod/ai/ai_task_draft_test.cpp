// The draft requests against the fake chat service (what is sent, in which order, what fails
// before anything is sent, healing a withdrawn model) and applying a draft to a task on a fixed
// clock.

#include "ai_draft_render.h"
#include "ai_test_support.h"
#include "common/test_support.h"
#include "fake_chat_service.h"

#include "database/db_test_env.h"
#include "database/memory_secure_store.h"
#include "mod/ai/ai_config.h"
#include "mod/ai/ai_prompts.h"
#include "mod/ai/ai_task_draft.h"
#include "mod/ai/model_resolver.h"
#include "mod/database_mod_ext.h"
#include "model/shared_values.h"
#include "model/sub_task.h"
#include "model/task.h"
#include "run_sync.h"
#include "utils/locator.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace ai_test {

namespace {

// The fixture gives this one key to both the settings store and the fake service, so requests
// built from the settings carry the key the service was set up with.
const QString kDraftApiKey = QStringLiteral("sk-fake-7c1d0e2f9a8b4c3d");

// Only a summary and an end are given, so everything else in a draft made from it shows the
// defaults. The literal is UTF-8 bytes, hence the fromUtf8 at each use.
const char* const kDraftReply = R"({"summary": "交实验报告", "endTime": "2026-03-05T18:00:00"})";

// Runs the task to its end and turns a thrown exception into text. A task that succeeds gives a
// marker string instead, so a test expecting an error message fails with a readable difference.
template <class T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        // The awaited result is dropped; the move is needed because a QCoro task cannot be copied.
        runSync(std::move(task));
    } catch (...) {
        return describeFailure(std::current_exception());
    }
    return QStringLiteral("(no failure)");
}

Json bodyOf(const RecordedRequest& request)
{
    return Json::parse(request.body.toStdString());
}

QString systemOf(const RecordedRequest& request)
{
    return toQString(bodyOf(request)["messages"][0]["content"].get<std::string>());
}

// Returns a reference into body, so the body must outlive its use. With a temporary body, as in
// userTextOf, the content has to be copied out within the same expression.
const Json& userContentOf(const Json& body)
{
    // Message 0 is the system prompt and message 1 the user's. The content is a plain string for
    // text requests and an array of parts when pictures are sent.
    return body["messages"][1]["content"];
}

// For text requests only: the array content of a picture request cannot be read as a string.
QString userTextOf(const RecordedRequest& request)
{
    return toQString(userContentOf(bodyOf(request)).get<std::string>());
}

// Points the process-wide AiConfig at a fake service and an in-memory store holding a complete
// setup: enabled, key, address and model. Tests then take away or change single settings to reach
// the other paths.
class AiTaskDraftTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service has to be running before baseUrl() is read for the store below. If it fails
        // to start, the assertion ends SetUp and gtest skips the test body.
        ASSERT_TRUE(fake.start());
        // lastReason and the AiConfig instance outlive a single test, so both are cleared here and
        // again in TearDown to keep tests independent of their order.
        ModelResolver::lastReason.clear();
        config().reset();
        store->set(QStringLiteral("ai_enabled"), QStringLiteral("true"));
        store->set(QStringLiteral("ai_api_key"), kDraftApiKey);
        store->set(QStringLiteral("ai_base_url"), fake.baseUrl());
        // With a model set, a draft goes straight to chat without listing the models first; the
        // tests on choosing a model remove this entry.
        store->set(QStringLiteral("ai_model"), QStringLiteral("deepseek-flash"));
        config().setSecureStore(store);
    }
    void TearDown() override
    {
        // Covers a test that stops before removing its own entry, which would leave the locator
        // pointing at a helper already gone. Tests without a database register nothing, so this
        // also runs with no entry present.
        Locator::remove<DatabaseHelper>(SharedTags::db);
        config().reset();
        ModelResolver::lastReason.clear();
    }

    static AiConfig& config() { return AiConfig::instance(); }

    // The requests in order, as "chat <model>" and "models".
    QStringList trail() const
    {
        // A path ending in /models counts as a listing. Any other request is taken for a chat, and
        // its JSON body must name a model.
        QStringList out;
        for (const RecordedRequest& r : fake.requests()) {
            out << (r.path.endsWith(QStringLiteral("/models"))
                        ? QStringLiteral("models")
                        : QStringLiteral("chat ") + toQString(bodyOf(r)["model"].get<std::string>()));
        }
        return out;
    }

    // Members are built in this order, so the time zone is already in force when the clock below
    // is created, and it is restored after the clock is gone.
    ScopedTimeZone zone{"Asia/Shanghai"};
    SteppedTime time;  // Monday 2026-03-02 09:00
    FakeChatService fake{kDraftApiKey};
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
};

} // namespace

TEST_F(AiTaskDraftTest, TextIsTrimmedAndCutTo4000)
{
    fake.enqueueChat(FakeChatService::completion(QString::fromUtf8(kDraftReply)));
    fake.enqueueChat(FakeChatService::completion(QString::fromUtf8(kDraftReply)));

    // The input is 4003 characters: trimming takes the 2 blanks, and the remaining 4001 are one
    // too many. Cutting before trimming would send only 3998, which the check on the sent text
    // would catch.
    const AiTaskDraft clipped = runSync(AiTaskDraft::fromText(QStringLiteral(" \n") + QString(4001, QChar(u'文'))));
    // Exactly 4000 is the longest text that passes whole, so no note is expected. A different
    // character keeps the two requests apart.
    const AiTaskDraft whole = runSync(AiTaskDraft::fromText(QString(4000, QChar(u'字'))));

    const QList<RecordedRequest> chats = fake.chatRequests();
    ASSERT_EQ(chats.size(), 2);
    EXPECT_EQ(userTextOf(chats[0]), QString(4000, QChar(u'文')));
    EXPECT_EQ(userTextOf(chats[1]), QString(4000, QChar(u'字')));
    EXPECT_EQ(clipped.notes, QStringList{"原文太长，只取了前 4000 字"});
    EXPECT_EQ(whole.notes, QStringList{});
    EXPECT_EQ(render(clipped), QStringLiteral("交实验报告 | deadline | 2026-03-05 18:00 | - | 0 |  | - | normal"));

    // The draft prompt of this moment, with no tag library and no timetable to offer, in JSON mode.
    const Json body = bodyOf(chats[0]);
    // The expected prompt is built after the request was made, and the two agree only because the
    // test clock has not moved in between.
    EXPECT_EQ(systemOf(chats[0]), AiPrompts::_buildSystemPrompt(Clock::now(), {}, {}, true, false));
    EXPECT_EQ(body["temperature"], Json(0.1));
    EXPECT_EQ(body["response_format"], Json({{"type", "json_object"}}));
    // No "models" entry: a configured model is used without asking the service what it offers.
    EXPECT_EQ(trail(), (QStringList{"chat deepseek-flash", "chat deepseek-flash"}));
}

TEST_F(AiTaskDraftTest, TheTagLibraryIsOfferedAndReused)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    runTask(DatabaseModExt::setTagLibrary(db, {QStringLiteral("实验"), QStringLiteral("社团")}));
    // The store hands its own secure store to the AI settings; the test's stays the one read.
    config().setSecureStore(store);
    // The DbRun keeps ownership of the helper, so the shared pointer gets a deleter that does
    // nothing. The entry must be in place before fromText, which finds the tag library through the
    // locator.
    Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
    // The first tag differs from a library tag only by an inner space and is merged into it with a
    // note; the second matches nothing and stays as a new tag.
    fake.enqueueChat(FakeChatService::completion(
        QStringLiteral(R"({"summary": "社团招新", "endTime": "2026-03-05T18:00:00", "tags": ["社 团", "招新"]})")));

    const AiTaskDraft draft = runSync(AiTaskDraft::fromText(QStringLiteral("周四社团招新")));
    // Taken out while run is still alive. The next check also shows that with no database
    // registered the tag list is simply empty, not an error.
    Locator::remove<DatabaseHelper>(SharedTags::db);

    EXPECT_EQ(AiTaskDraft::_existingTags(), QStringList{});
    EXPECT_EQ(draft.tags, (QStringList{"社团", "招新"}));
    EXPECT_EQ(draft.notes, QStringList{"标签社 团并入了你已有的社团"});
    const QList<RecordedRequest> chats = fake.chatRequests();
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(systemOf(chats[0]),
              AiPrompts::_buildSystemPrompt(Clock::now(), {QStringLiteral("实验"), QStringLiteral("社团")}, {}, true));
}

TEST_F(AiTaskDraftTest, NothingIsSentForBlankTextOrUnusablePictures)
{
    ScratchDir dir;
    writeFile(dir.file(QStringLiteral("empty.png")), QByteArray());
    // The 8-byte PNG signature and 5 filler bytes make 13, enough for this file to pass as a
    // picture, so the failure below comes from its missing neighbour.
    writeFile(dir.file(QStringLiteral("ok.png")), QByteArray("\x89PNG\r\n\x1a\n-----", 13));

    // The ideographic space U+3000 counts as blank too, alongside the ASCII whitespace.
    EXPECT_EQ(failureOf(AiTaskDraft::fromText(QStringLiteral(" \n\t\u3000"))), QStringLiteral("AiException: 先粘贴一段文字"));
    // Accompanying text does not make up for an empty picture list.
    EXPECT_EQ(failureOf(AiTaskDraft::fromImages({}, QStringLiteral("文字"))),
              QStringLiteral("AiException: 没有可识别的图片"));
    // One missing file fails the whole request; the good picture before it is not sent on its own.
    EXPECT_EQ(failureOf(AiTaskDraft::fromImages({dir.file(QStringLiteral("ok.png")), dir.file(QStringLiteral("gone.png"))}, {})),
              QStringLiteral("AiException: 图片文件不在了，可能已被清理"));
    EXPECT_EQ(failureOf(AiTaskDraft::fromImages({dir.file(QStringLiteral("empty.png"))}, {})),
              QStringLiteral("AiException: 这张图是空的"));
    // Covers every kind of request, so not even a model listing went out before the input was
    // refused.
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(AiTaskDraftTest, PicturesGoInOrderWithTheirTypes)
{
    ScratchDir dir;
    // Each sample is a genuine file signature followed by 24 filler bytes; nothing here could be
    // decoded as an image, since only the leading bytes matter.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(24, 'p');
    const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(24, 'j');
    const QByteArray gif = QByteArray("GIF89a") + QByteArray(24, 'g');
    // The explicit size of 16 keeps the embedded zero bytes. Without it the array would end at the
    // first one, after 5 bytes, and the WEBP mark would be lost.
    const QByteArray webp = QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + QByteArray(24, 'w');
    // Named against their contents: the bytes decide.
    const QStringList paths{dir.file(QStringLiteral("1.jpg")), dir.file(QStringLiteral("2.png")),
                            dir.file(QStringLiteral("3.png")), dir.file(QStringLiteral("4.webp")),
                            dir.file(QStringLiteral("5.png"))};
    writeFile(paths[0], png);
    writeFile(paths[1], jpeg);
    writeFile(paths[2], gif);
    writeFile(paths[3], webp);
    writeFile(paths[4], png);
    // Replies are served in the order queued. The empty summary belongs to the first request and
    // leads to the note about a title left blank.
    fake.enqueueChat(FakeChatService::completion(QStringLiteral(R"({"summary": "", "endTime": "2026-03-05T18:00:00"})")));
    fake.enqueueChat(FakeChatService::completion(QString::fromUtf8(kDraftReply)));

    const AiTaskDraft draft = runSync(AiTaskDraft::fromImages(paths, QStringLiteral("  带上学生证 \n")));
    EXPECT_EQ(draft.notes, QStringList{"图片中未识别到明确要做的事，标题先留空了，你可以自己补上"});
    runSync(AiTaskDraft::fromImages({paths[4]}, QStringLiteral("  ")));

    const QList<RecordedRequest> chats = fake.chatRequests();
    ASSERT_EQ(chats.size(), 2);
    // Copied into a value because the parsed body is a temporary that ends with this statement.
    const Json content = userContentOf(bodyOf(chats[0]));
    ASSERT_TRUE(content.is_array());
    // One text part and three pictures: of the five paths only the first three are sent, so the
    // webp and the last png do not appear.
    ASSERT_EQ(content.size(), 4u);
    EXPECT_EQ(content[0], Json({{"type", "text"},
                                {"text", "请读出这张图里的内容，整理成一条待办。图之外还有这段文字可以参考（可能不完整，以图为准）：\n带上学生证"}}));
    const std::pair<const char*, QByteArray> sent[] = {{"image/png", png}, {"image/jpeg", jpeg}, {"image/gif", gif}};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string url = "data:" + std::string(sent[i].first) + ";base64," + sent[i].second.toBase64().toStdString();
        // Part 0 is the text, so picture i sits at i + 1. The type in the data URL follows the
        // contents: 1.jpg holds PNG bytes and goes out as image/png.
        EXPECT_EQ(content[i + 1], Json({{"type", "image_url"}, {"image_url", {{"url", url}, {"detail", "high"}}}})) << i;
    }
    EXPECT_TRUE(systemOf(chats[0]).startsWith(QStringLiteral("本次请识别图片")));
    EXPECT_EQ(systemOf(chats[0]), AiPrompts::_buildSystemPrompt(Clock::now(), {}, {}, true, true));
    EXPECT_EQ(bodyOf(chats[0])["temperature"], Json(0.1));

    // Blank text is treated as none: the instruction loses its sentence about extra text, leaving
    // 2 parts, the instruction and the picture.
    const Json alone = userContentOf(bodyOf(chats[1]));
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_EQ(alone[0]["text"], Json("请读出这张图里的内容，整理成一条待办。"));
}

TEST_F(AiTaskDraftTest, WithoutAModelTheChoiceIsMadeFirst)
{
    // Neither a chosen nor an earlier resolved model is left in the store, so the models must be
    // listed before the chat. The pick is then kept as resolvedModel().
    runSync(store->remove(QStringLiteral("ai_model")));
    fake.enqueueChat(FakeChatService::completion(QString::fromUtf8(kDraftReply)));

    runSync(AiTaskDraft::fromText(QStringLiteral("周四前交实验报告")));
    EXPECT_EQ(trail(), (QStringList{"models", "chat deepseek-flash"}));
    EXPECT_EQ(config().resolvedModel(), QStringLiteral("deepseek-flash"));
}

TEST_F(AiTaskDraftTest, AWithdrawnModelIsHealedOnce)
{
    runSync(store->remove(QStringLiteral("ai_model")));
    // A model resolved earlier that the service no longer knows. With ai_model removed above, this
    // is the one tried first.
    store->set(QStringLiteral("ai_resolved_model"), QStringLiteral("deepseek-gone"));
    fake.setChatHandler([](const FakeChatService::ChatCall& call) -> std::optional<ScriptedReply> {
        if (call.model == QStringLiteral("deepseek-flash")) {
            return FakeChatService::completion(QString::fromUtf8(kDraftReply));
        }
        return std::nullopt;  // the service's own "Model Not Exist"
    });

    const AiTaskDraft draft = runSync(AiTaskDraft::fromText(QStringLiteral("周四前交实验报告")));
    EXPECT_EQ(draft.summary, QStringLiteral("交实验报告"));
    // The failed chat leads to one listing and one retry with the new model. The checks below show
    // that the retry repeats the same prompt and text.
    EXPECT_EQ(trail(), (QStringList{"chat deepseek-gone", "models", "chat deepseek-flash"}));
    const QList<RecordedRequest> chats = fake.chatRequests();
    EXPECT_EQ(systemOf(chats[0]), systemOf(chats[1]));
    EXPECT_EQ(userTextOf(chats[1]), QStringLiteral("周四前交实验报告"));
}

TEST_F(AiTaskDraftTest, SubStepsForATask)
{
    // With automatic sub-steps switched off, the explicit request through subtasksFor still goes
    // out.
    store->set(QStringLiteral("ai_auto_subtasks"), QStringLiteral("false"));
    // The constructor takes the end first and the start last: the prompt expected below gives
    // 18:00 as the start and 21:00 as the deadline.
    Task party(DateTime::local(2026, 3, 5, 21, 0), DateTime::local(2026, 3, 5), DateTime::local(2026, 3, 5, 18, 0));
    party.type = TaskType::fixed;
    party.summary = QStringLiteral(" 迎新晚会 ");
    party.description = QStringLiteral(" 六点前到场 ");
    party.location = QStringLiteral("大礼堂");
    // The blank sub-task is left out of the prompt's list and the padded one is trimmed, giving
    // two names there.
    party.subtasks = {SubTask(QStringLiteral("布置会场"), {}, {}, std::nullopt, std::nullopt),
                      SubTask(QStringLiteral("  "), {}, {}, std::nullopt, std::nullopt),
                      SubTask(QStringLiteral(" 彩排 "), {}, {}, std::nullopt, std::nullopt)};
    fake.enqueueChat(FakeChatService::completion(
        QStringLiteral(R"({"subtasks": ["布置会场", "借音响", "18:30-19:00 签到", "22:00 散场"]})")));

    // The step the task already has is dropped. The 18:30-19:00 range leaves the title, becomes
    // times on the task's day and moves that step to the front; 22:00, past the 21:00 end, is also
    // cut from its title but sets no time.
    const QList<AiStepDraft> steps = runSync(AiTaskDraft::subtasksFor(party));
    EXPECT_EQ(render(steps), (QStringList{"签到 |  |  | 2026-03-05 18:30 | 2026-03-05 19:00", "借音响 |  |  | - | -",
                                          "散场 |  |  | - | -"}));

    const QList<RecordedRequest> chats = fake.chatRequests();
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(userTextOf(chats[0]), QStringLiteral("待办标题：迎新晚会\n"
                                                   "补充说明：六点前到场\n"
                                                   "地点：大礼堂\n"
                                                   "开始时间：2026-03-05 18:00\n"
                                                   "截止时间：2026-03-05 21:00\n"
                                                   "已有的子待办（不要重复）：布置会场、彩排\n"));
    EXPECT_EQ(systemOf(chats[0]), AiPrompts::_subtaskSystemPrompt(party));
    EXPECT_EQ(bodyOf(chats[0])["temperature"], Json(0.3));

    // A bare deadline says only its title and its end.
    Task essay(DateTime::local(2026, 3, 9, 23, 59), DateTime::local(2026, 3, 9), DateTime::local(2026, 3, 9, 23, 59));
    essay.summary = QStringLiteral("写论文");
    fake.enqueueChat(FakeChatService::completion(QStringLiteral(R"({"steps": []})")));
    EXPECT_TRUE(runSync(AiTaskDraft::subtasksFor(essay)).isEmpty());
    EXPECT_EQ(userTextOf(fake.chatRequests().at(1)), QStringLiteral("待办标题：写论文\n截止时间：2026-03-09 23:59\n"));

    essay.summary = QStringLiteral(" \t");
    EXPECT_EQ(failureOf(AiTaskDraft::subtasksFor(essay)),
              QStringLiteral("AiException: 这条待办还没有标题，先写上标题再拆"));
    // Still the two earlier requests: a title of only whitespace is refused before anything is
    // sent.
    EXPECT_EQ(fake.chatRequests().size(), 2);
}

namespace {

// "summary | description | kind | start | end | repeat end | priority | tags | location | course |
//  reminder | steps (title/note/location/start/end;…)"
QString renderTask(const Task& task)
{
    QStringList steps;
    for (const SubTask& step : task.subtasks) {
        // Empty text leaves nothing between the slashes and a missing time prints "-", so a step
        // with only a title reads "旧步骤///-/-".
        steps << QStringList{step.title, step.description, step.location, renderTime(step.startTime),
                             renderTime(step.endTime)}
                     .join(QLatin1Char('/'));
    }
    // The reminder switch and its time are printed separately, which tells "on -" (enabled, no
    // time of its own) from "off -".
    return QStringList{task.summary,
                       task.description,
                       taskTypeName(task.type),
                       renderTime(task.startTime),
                       renderTime(task.endTime),
                       renderTime(task.repeatEndsTime),
                       taskPriorityName(task.priority),
                       task.tags.join(QLatin1Char(',')),
                       task.location,
                       task.courseId.value_or(QStringLiteral("-")),
                       (task.reminderEnabled ? QStringLiteral("on ") : QStringLiteral("off ")) +
                           renderTime(task.reminderTime),
                       steps.join(QLatin1Char(';'))}
        .join(QStringLiteral(" | "));
}

} // namespace

// Applies each draft to a task whose fields are all filled with old values, so the rendered line
// shows what is overwritten and what survives. Summary, times and priority are always written,
// even an empty summary; blank description, tags, location, course and steps leave the old ones.
TEST(AiTaskDraftApply, WritingADraftIntoATask)
{
    ScopedTimeZone zone("Asia/Shanghai");
    SteppedTime time;  // Monday 2026-03-02 09:00
    const DateTime now = Clock::now();
    const auto at = [](int day, int hour, int minute = 0) { return DateTime::local(2026, 3, day, hour, minute); };

    // Fields not passed here keep the draft's defaults; 0 reminder minutes means no lead is asked
    // for.
    const auto draftOf = [](const char* summary, DateTime end, TaskType kind, int reminderMinutes = 0) {
        AiTaskDraft draft;
        draft.summary = QString::fromUtf8(summary);
        draft.endTime = end;
        draft.kind = kind;
        draft.reminderMinutes = reminderMinutes;
        return draft;
    };
    AiTaskDraft tomorrow = draftOf("交表", at(3, 9), TaskType::deadline, 30);
    tomorrow.description = QStringLiteral("交到办公室");
    tomorrow.priority = TaskPriority::high;
    tomorrow.tags = {QStringLiteral("作业")};
    tomorrow.courseId = QStringLiteral("MATH101");
    tomorrow.location = QStringLiteral("办公室");
    AiTaskDraft withSteps = draftOf("运动会", at(5, 18), TaskType::fixed, 30);
    withSteps.startTime = at(5, 14);
    withSteps.steps = {{"签到", "带证件", "体育馆", at(5, 14), at(5, 14, 30)}, {"带雨伞", "", "", std::nullopt, std::nullopt}};

    // In the first case 30 minutes before 09:10 is 08:40, already past, so the old reminder stays.
    // Due at 09:00 tomorrow gives 08:30. The activity counts from its 14:00 start, not its 18:00
    // end, giving 13:30. With no start, 18:00 less an hour gives 17:00. The repeat end becomes
    // midnight of the end's day.
    const struct {
        const char* name;
        AiTaskDraft draft;
        QString task;
    } cases[] = {
        {"a lead on a deadline due in 10 minutes leaves the reminder",
         draftOf("交表", now + 10min, TaskType::deadline, 30),
         "交表 | 旧说明 | deadline | 2026-03-02 09:10 | 2026-03-02 09:10 | 2026-03-02 00:00 | normal | 旧 | 旧地点 | OLD1 | "
         "on 2026-03-09 12:00 | 旧步骤///-/-"},
        {"due tomorrow sets it before the end",
         tomorrow,
         "交表 | 交到办公室 | deadline | 2026-03-03 09:00 | 2026-03-03 09:00 | 2026-03-03 00:00 | high | 作业 | 办公室 | "
         "MATH101 | on 2026-03-03 08:30 | 旧步骤///-/-"},
        {"steps replace the subtasks; an activity reminds before its start",
         withSteps,
         "运动会 | 旧说明 | fixed | 2026-03-05 14:00 | 2026-03-05 18:00 | 2026-03-05 00:00 | normal | 旧 | 旧地点 | OLD1 | "
         "on 2026-03-05 13:30 | 签到/带证件/体育馆/2026-03-05 14:00/2026-03-05 14:30;带雨伞///-/-"},
        {"an activity without a start gets an hour",
         draftOf("", at(5, 18), TaskType::fixed),
         " | 旧说明 | fixed | 2026-03-05 17:00 | 2026-03-05 18:00 | 2026-03-05 00:00 | normal | 旧 | 旧地点 | OLD1 | "
         "on 2026-03-09 12:00 | 旧步骤///-/-"},
        {"a reminder rings at its moment",
         draftOf("取快递", at(4, 10), TaskType::remind),
         "取快递 | 旧说明 | remind | 2026-03-04 10:00 | 2026-03-04 10:00 | 2026-03-04 00:00 | normal | 旧 | 旧地点 | OLD1 | "
         "on - | 旧步骤///-/-"},
        {"a memo never reminds",
         draftOf("买牙膏", at(2, 23, 59), TaskType::memo),
         "买牙膏 | 旧说明 | memo | 2026-03-02 23:59 | 2026-03-02 23:59 | 2026-03-02 00:00 | normal | 旧 | 旧地点 | OLD1 | "
         "off - | 旧步骤///-/-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Task task(at(10, 12), at(10, 0), at(10, 12));
        task.summary = QStringLiteral("旧标题");
        task.createdAt = at(1, 8);
        task.description = QStringLiteral("旧说明");
        task.location = QStringLiteral("旧地点");
        task.tags = {QStringLiteral("旧")};
        task.courseId = QStringLiteral("OLD1");
        // Differs from the drafts' normal and high, so a priority left unwritten would show.
        task.priority = TaskPriority::urgent;
        task.reminderEnabled = true;
        task.reminderTime = at(9, 12);
        task.subtasks = {SubTask(QStringLiteral("旧步骤"), {}, {}, std::nullopt, std::nullopt)};
        // The uid tells a sub-task that was kept from one rebuilt with the same title.
        const QString oldStepUid = task.subtasks.first().uid;
        // The clock moves after the task is built, so updatedAt can match the current time only if
        // applyTo stamps it. The drafts' times were fixed before the loop and do not move along.
        time.clock.advance(1min);

        c.draft.applyTo(task);
        EXPECT_EQ(renderTask(task), c.task);
        EXPECT_EQ(task.updatedAt, Clock::now());
        if (!c.draft.steps.isEmpty()) {
            ASSERT_EQ(task.subtasks.size(), 2);
            EXPECT_NE(task.subtasks[0].uid, oldStepUid);
            EXPECT_NE(task.subtasks[0].uid, task.subtasks[1].uid);
            // A draft step supplies only title, note, place and times; the remaining fields must
            // be those of a fresh sub-task, each with its own new uid.
            for (const SubTask& step : task.subtasks) {
                EXPECT_FALSE(step.uid.isEmpty());
                EXPECT_FALSE(step.done);
                EXPECT_EQ(step.priority, TaskPriority::normal);
                EXPECT_FALSE(step.reminderMinutes.has_value());
                EXPECT_TRUE(step.tags.isEmpty());
            }
        } else {
            // A draft without steps must leave the existing sub-task itself in place, not a copy
            // under a new uid.
            EXPECT_EQ(task.subtasks.first().uid, oldStepUid);
        }
    }
}

}  // namespace ai_test
