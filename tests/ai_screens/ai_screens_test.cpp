// The AI screens over a real root navigator, with the AI settings on an in-memory secure store
// and the fake chat service: the settings page (opening refresh, key, address, models, test), the
// compose sheet (hints, "去配置", pictures, errors, busy, closing), the subtasks flow on a working
// copy (preview actions, replace and append, time labels, not-ready texts, the progress dialog
// closed through its own handle), the home hooks' way into the sheet, and renders of each in
// light and dark (<build>/screens/ai/).

#include "boot/quit_guard.h"
#include "boot/ui_setup.h"
#include "database/db_test_env.h"
#include "database/memory_secure_store.h"
#include "design/design_kit.h"
#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "design/system_colors.h"
#include "mod/ai/ai_config.h"
#include "mod/ai/ai_exception.h"
#include "mod/ai/deepseek.h"
#include "mod/ai/model_resolver.h"
#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "model/task.h"
#include "page/ai/ai_compose_sheet_state.h"
#include "page/ai/ai_image_picker.h"
#include "page/ai/ai_settings_page_state.h"
#include "page/ai/ai_subtasks_ui.h"
#include "page/ai/ai_thumbnail.h"
#include "page/desktop/home_mod_ui.h"
#include "page/task/ai_compose_hook.h"
#include "page/task/ai_subtasks_hook.h"
#include "page/task/task_create.h"
#include "page/task/task_detail.h"
#include "page/task/task_edit_controller.h"
#include "testserver/run_sync.h"
#include "utils/clock.h"
#include "utils/holder.h"
#include "utils/json.h"
#include "utils/locator.h"

#include "ai_test_support.h"
#include "common/test_support.h"
#include "fake_chat_service.h"
#include "root_navigator_window.h"
#include "screen_render.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <set>

using namespace std::chrono_literals;

namespace ai_test {

namespace {

// The fake service is constructed with this key. A test that wants a refusal configures a
// different one.
const QString kKey = QStringLiteral("sk-fake-7c1d0e2f9a8b4c3d");
// The fixed present of these tests. Expected texts such as "上次更新：2026-03-02 09:00", the age of the
// stored model list and the tasks' updatedAt are measured from it, so changing it means changing
// those as well.
const DateTime kNow = DateTime::local(2026, 3, 2, 9, 0);

// Takes the place of the system's file picker: it hands back `paths` as they are, or fails when
// `fails` is set. The count goes up before either, so a test can see that the picker was asked
// even if nothing came of it. As pickImages is a coroutine, the exception is held in the task and
// comes out where the task is awaited.
class ScriptedImagePicker final : public AiImagePicker {
public:
    QCoro::Task<PickedImages> pickImages() override
    {
        ++calls;
        if (fails) {
            throw std::runtime_error("picker gone");
        }
        co_return PickedImages{paths, {}};
    }
    QStringList paths;
    bool fails = false;
    int calls = 0;
};

Json bodyOf(const RecordedRequest& request)
{
    return Json::parse(request.body.toStdString());
}

// Looks into the second message, the user's; the first holds the instructions. A content made of
// parts is an array and its picture parts are counted, while a plain text content is a string and
// gives 0.
int imagesIn(const RecordedRequest& request)
{
    const Json body = bodyOf(request);
    const Json& content = body["messages"][1]["content"];
    int count = 0;
    if (content.is_array()) {
        for (const Json& part : content) {
            if (part.contains("type") && part["type"] == "image_url") {
                ++count;
            }
        }
    }
    return count;
}

// The steps are JSON inside the text of a completion, as the model would write them, so the list
// is dumped to a string first. A delay keeps the flow waiting long enough for a test to act on the
// progress dialog.
ScriptedReply stepsReply(const QStringList& titles, std::chrono::milliseconds delay = 0ms)
{
    Json steps = Json::array();
    for (const QString& title : titles) {
        steps.push_back({{"title", toStdString(title)}});
    }
    ScriptedReply reply = FakeChatService::completion(toQString(Json{{"steps", steps}}.dump()));
    reply.delay = delay;
    return reply;
}

// Runs the real screens in one window against the fake service. SetUp installs the fixed clock,
// the scripted picker and the root navigator; a test then calls configure() before it opens a page
// or sheet, and acts through taps followed by settle(). Flows that answer later are started
// without waiting and watched through their Outcome. The settings, navigator, modals and clock are
// shared by the whole process, which is why TearDown puts them back.
class AiScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.start());
        ASSERT_TRUE(files.isValid());
        Clock::install(&clock);
        ModelResolver::lastReason.clear();
        // Without animations a closed popup or a new page reaches its final state at once, so
        // tests need not wait for transitions.
        DesignKit::instance()->setAnimationsEnabled(false);
        UiSetup::prepare(engine);
        AiImagePicker::install(&picker);
        // The window is much taller than a real one because tap() does not scroll: a target whose
        // centre is not at rest inside the window fails the test.
        const QString shown = showRootNavigator(engine, QSize(600, 1700), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
    void TearDown() override
    {
        // The work is done in the condition: it closes one modal after another until closeTop
        // reports that there is none.
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        settle();
        AiImagePicker::install(nullptr);
        root.reset();
        window.reset();
        SystemColors::instance()->setDark(false);
        AiConfig::instance().reset();
        ModelResolver::lastReason.clear();
        Clock::install(nullptr);
    }

    // AI settings on a fresh in-memory store, pointed at the fake service; a model list fetched
    // `listDaysAgo` days ago when given.
    void configure(bool enabled, const QString& key, std::optional<int> listDaysAgo = std::nullopt,
                   const QStringList& list = {QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-v4-pro")})
    {
        // Each call starts over with a new store, so nothing saved by an earlier case of the same
        // test is left. The store is filled before load() runs, because load() is what brings the
        // values into AiConfig.
        store = std::make_shared<MemorySecureStore>();
        store->set(QStringLiteral("ai_enabled"), enabled ? QStringLiteral("true") : QStringLiteral("false"));
        if (!key.isEmpty()) {
            store->set(QStringLiteral("ai_api_key"), key);
        }
        store->set(QStringLiteral("ai_base_url"), fake.baseUrl());
        // Without an age no model list is stored, and a settings page opened with a key then
        // refreshes at once. Tests that want no such request pass 1, a list from yesterday.
        if (listDaysAgo) {
            Json ids = Json::array();
            for (const QString& id : list) {
                ids.push_back(toStdString(id));
            }
            store->set(QStringLiteral("ai_model_list"), toQString(ids.dump()));
            // Counted back from the fixed clock: 8 days before 2026-03-02 gives 2026-02-22.
            store->set(QStringLiteral("ai_model_list_at"), kNow.addDays(-*listDaysAgo).toIso8601String());
        }
        AiConfig::instance().reset();
        AiConfig::instance().setSecureStore(store);
        runSync(AiConfig::instance().load());
    }

    QQuickItem* item(const QString& name) const { return findItem(window->contentItem(), name); }
    // Names such as rowSubtitle occur in many rows, so a search for them has to start from the row
    // in question and not from the window.
    QQuickItem* within(QQuickItem* scope, const QString& name) const { return findItem(scope, name); }
    // A failed ASSERT in here ends this helper, not the test that called it; the failure is
    // recorded and the test goes on to its next line.
    void tap(QQuickItem* target)
    {
        ASSERT_TRUE(target);
        const std::optional<QPoint> centre = restingCentre(target);
        ASSERT_TRUE(centre) << "the target is not at rest inside the window";
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, *centre);
        settle();
    }
    void tapNamed(const QString& name)
    {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        tap(target);
    }
    static bool waitFor(const std::function<bool()>& condition) { return waitForState(condition); }
    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }
    static QObject* topModal() { return ModalKit::instance()->topModal(); }
    // Taps action `index` of the alert on top.
    void answerAlert(int index)
    {
        // The alert may appear some time after the tap that causes it, so waiting here lets a test
        // call this directly after tapping. Actions are counted from 0 in the order of the alert's
        // list.
        ASSERT_TRUE(waitFor([] { return topModal() != nullptr; }));
        QQuickItem* content = topModal()->property("contentItem").value<QQuickItem*>();
        QQuickItem* action = within(content, QStringLiteral("alertAction%1").arg(index));
        ASSERT_TRUE(action);
        tap(action);
    }
    // A hidden subtitle and a missing one both give an empty string, so comparing with QString()
    // means that the row shows no subtitle.
    static QString rowSubtitle(QQuickItem* row)
    {
        QQuickItem* subtitle = findItem(row, QStringLiteral("rowSubtitle"));
        return subtitle && subtitle->isVisible() ? subtitle->property("text").toString() : QString();
    }

    // --- The settings page ---
    AiSettingsPageState* openSettings()
    {
        // Returns nullptr if no page opened. The state object goes away with its page, so the
        // pointer must not be used after the page has been popped; a test that needs to know about
        // that holds it in a QPointer.
        QQuickItem* page = AiSettingsPageState::open();
        if (!page) {
            return nullptr;
        }
        settle();
        return qvariant_cast<AiSettingsPageState*>(page->property("settings"));
    }
    // Walks the items depth first, so the ids come in the order of the item tree, and the tests
    // compare that order. Hidden rows are left out, though their children are still visited.
    QStringList modelRowIds() const
    {
        QStringList ids;
        // A std::function rather than a plain lambda, because the walk has to call itself by name.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName().startsWith(QStringLiteral("aiModelRow_")) && at->isVisible()) {
                // The prefix aiModelRow_ has 11 characters, so aiModelRow_deepseek-flash gives
                // deepseek-flash.
                ids.append(at->objectName().mid(11));
            }
            for (QQuickItem* child : at->childItems()) {
                walk(child);
            }
        };
        walk(window->contentItem());
        return ids;
    }
    // Asks whether the check mark item exists at all, not whether it is visible.
    static bool hasCheck(QQuickItem* row) { return row && findItem(row, QStringLiteral("aiModelCheck")) != nullptr; }

    // --- The compose sheet ---
    std::shared_ptr<Outcome<std::optional<AiTaskDraft>>> openSheet(const QString& text = {},
                                                                  const QStringList& images = {})
    {
        // Starts the sheet without waiting for its answer, which arrives in the returned outcome
        // when the sheet closes. The result of the wait is not checked here: a test goes on to
        // check sheet() and waits for loaded() before it looks at the form.
        const QPointer<QObject> context(Navigator::instance()->stackView());
        auto outcome = start(AiComposeSheetState::show(context, text, images));
        waitFor([] { return topModal() != nullptr; });
        settle();
        return outcome;
    }
    // Null when nothing is open, and also when the modal on top is something other than the sheet,
    // such as an alert above it. Tests therefore wait for an alert to go before they ask for the
    // sheet again.
    AiComposeSheetState* sheet() const
    {
        QObject* popup = topModal();
        return popup ? qvariant_cast<AiComposeSheetState*>(popup->property("sheet")) : nullptr;
    }
    // Writes a real picture into the test's temporary directory; the ending of the name chooses
    // the format. The white rectangle in the middle makes the cut of a thumbnail visible in the
    // renders.
    QString picture(const QString& name, QColor colour = QColor(0xFF, 0x69, 0x9A), QSize size = QSize(320, 200))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QPainter painter(&image);
        painter.fillRect(QRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2), Qt::white);
        painter.end();
        const QString path = files.filePath(name);
        image.save(path);
        return path;
    }
    QString brokenPicture(const QString& name)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The name says picture, but the bytes cannot be decoded. They reach the disk when `file`
        // is closed at the end of the function, before a caller uses the path.
        file.write("not a picture at all");
        return path;
    }

    // --- Renders ---
    void render(const QString& name, bool dark)
    {
        // Lets pending changes run and a frame be drawn first, so that the grabbed image shows the
        // state the test has just produced. The image is saved for people to look at and compared
        // with nothing; the checks are that grabbing and saving worked.
        settle();
        const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("ai")));
        QDir().mkpath(dir.path());
        const QImage image = window->grabWindow();
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_TRUE(image.save(dir.filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")))));
    }

    // A fixed time zone keeps local times and the texts made from them the same on every machine.
    // As the first member it is set before the others are built and restored after they are gone.
    ScopedTimeZone zone{"Asia/Shanghai"};
    ManualClock clock{kNow};
    FakeChatService fake{kKey};
    std::shared_ptr<MemorySecureStore> store;
    ScriptedImagePicker picker;
    QTemporaryDir files;
    // Declared before the window and the root item, so it is destroyed after both of them.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

// ---------------------------------------------------------------------------------------------
// The settings page
// ---------------------------------------------------------------------------------------------

TEST_F(AiScreensTest, OpeningRefreshesAModelListOlderThanAWeek)
{
    // A refresh on opening needs both a key and a list older than a week. The cases change one
    // condition at a time: a fresh list, or a missing key, is enough to prevent the request.
    struct Case {
        const char* name;
        QString key;
        int daysAgo;
        int refreshes;
    };
    const Case cases[] = {
        {"key, list 8 days old", kKey, 8, 1},
        {"key, list from yesterday", kKey, 1, 0},
        {"no key, list 8 days old", QString(), 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(true, c.key, c.daysAgo);
        // The fake service goes on recording over the whole test, so each case compares with the
        // count from before its page opened.
        const qsizetype before = fake.modelRequests().size();
        AiSettingsPageState* page = openSettings();
        ASSERT_TRUE(page);
        if (c.refreshes > 0) {
            ASSERT_TRUE(waitFor([&] { return !page->refreshing() && fake.modelRequests().size() > before; }));
            EXPECT_TRUE(waitFor([&] { return page->refreshSubtitle() == QStringLiteral("上次更新：2026-03-02 09:00"); }))
                << page->refreshSubtitle().toStdString();
        } else {
            // Work that the opening has posted gets its chance to run here; without that, an
            // unchanged count would prove nothing.
            settle();
            EXPECT_EQ(fake.modelRequests().size(), before);
            EXPECT_FALSE(page->refreshing());
        }
        Navigator::instance()->popUntilFirst();
    }
}

// The field takes an address without complaint until it is saved, and then the alert decides. Both
// answers are tried in one run: the first leaves the text in the field, so the second save can
// start from the same text without typing it again.
TEST_F(AiScreensTest, AnAddressInTheKeyFieldIsOfferedAsTheBaseAddress)
{
    configure(true, kKey, 1);
    AiSettingsPageState* page = openSettings();
    ASSERT_TRUE(page);
    QQuickItem* keyField = item(QStringLiteral("aiKeyField"));
    ASSERT_TRUE(keyField);

    // "重新填写" leaves everything as it was, the text stays in the field.
    page->setKeyText(QStringLiteral("https://relay.example.com/v1"));
    tapNamed(QStringLiteral("aiSaveKeyButton"));
    ASSERT_TRUE(waitFor([] { return topModal() != nullptr; }));
    EXPECT_EQ(topModal()->property("title").toString(), QStringLiteral("这看起来是网址"));
    EXPECT_EQ(topModal()->property("actions").toStringList(),
              (QStringList{QStringLiteral("重新填写"), QStringLiteral("填到接口地址")}));
    // Index 1 is the second action, the one that moves the text to the address field.
    EXPECT_EQ(topModal()->property("defaultAction").toInt(), 1);
    answerAlert(0);
    settle();
    EXPECT_EQ(page->keyText(), QStringLiteral("https://relay.example.com/v1"));
    EXPECT_EQ(AiConfig::instance().baseUrl(), fake.baseUrl());

    // "填到接口地址" stores it as the address and keeps the stored key.
    tapNamed(QStringLiteral("aiSaveKeyButton"));
    answerAlert(1);
    ASSERT_TRUE(waitFor([&] { return AiConfig::instance().baseUrl() == QStringLiteral("https://relay.example.com/v1"); }));
    ASSERT_TRUE(waitFor([&] { return page->keyText().isEmpty(); }));
    // Looks at both places the text could have gone: the address has it, and the stored key is
    // still the earlier one.
    EXPECT_EQ(AiConfig::instance().apiKey(), kKey);
    EXPECT_EQ(page->baseUrlText(), QStringLiteral("https://relay.example.com/v1"));
    EXPECT_EQ(item(QStringLiteral("aiBaseUrlField"))->property("text").toString(),
              QStringLiteral("https://relay.example.com/v1"));
    EXPECT_EQ(keyField->property("text").toString(), QString());
}

TEST_F(AiScreensTest, SavingMasksAndClearingTheKey)
{
    configure(false, QString());
    AiSettingsPageState* page = openSettings();
    ASSERT_TRUE(page);
    QQuickItem* current = item(QStringLiteral("aiCurrentKeyRow"));
    ASSERT_TRUE(current);
    // The row for the stored key exists from the start but stays hidden until there is a key to
    // show.
    EXPECT_FALSE(current->isVisible());
    EXPECT_EQ(rowSubtitle(item(QStringLiteral("aiEnabledRow"))), QStringLiteral("还没有填 API key"));
    EXPECT_EQ(item(QStringLiteral("aiKeyField"))->property("placeholderText").toString(), QStringLiteral("sk-…"));

    struct Case {
        QString typed;
        QString masked;
    };
    // The two lengths lie on either side of the limit. At 11 characters the first six and the last
    // four are shown, which hides one; at 10 the same rule would reveal the whole key, so it is
    // replaced by dots.
    const Case cases[] = {
        {QStringLiteral("  sk-1234567  "), QStringLiteral("••••")},          // 10 characters once trimmed
        {QStringLiteral("sk-12345678"), QStringLiteral("sk-123…5678")},      // 11
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        page->setKeyText(c.typed);
        tapNamed(QStringLiteral("aiSaveKeyButton"));
        ASSERT_TRUE(waitFor([&] { return page->keyText().isEmpty(); }));
        // Surrounding spaces are dropped before the key is stored, which is why the first case has
        // 10 characters and not 14.
        EXPECT_EQ(AiConfig::instance().apiKey(), c.typed.trimmed());
        EXPECT_TRUE(current->isVisible());
        EXPECT_EQ(rowSubtitle(current), c.masked);
        // The stored key never comes back into the field.
        EXPECT_EQ(item(QStringLiteral("aiKeyField"))->property("text").toString(), QString());
    }
    // Saving a key does not turn the helper on; that still takes the switch.
    EXPECT_EQ(rowSubtitle(item(QStringLiteral("aiEnabledRow"))), QStringLiteral("填了 key，但还没开启"));

    // An empty field saves nothing.
    page->setKeyText(QStringLiteral("   "));
    tapNamed(QStringLiteral("aiSaveKeyButton"));
    settle();
    EXPECT_EQ(AiConfig::instance().apiKey(), QStringLiteral("sk-12345678"));

    tap(within(item(QStringLiteral("aiEnabledRow")), QStringLiteral("aiEnabledSwitch")));
    ASSERT_TRUE(waitFor([] { return AiConfig::instance().enabled(); }));
    EXPECT_EQ(rowSubtitle(item(QStringLiteral("aiEnabledRow"))), QStringLiteral("已就绪"));

    // "取消" keeps the key; "清除" clears it and switches the helper off.
    tapNamed(QStringLiteral("aiClearKeyButton"));
    ASSERT_TRUE(waitFor([] { return topModal() != nullptr; }));
    EXPECT_EQ(topModal()->property("title").toString(), QStringLiteral("清除 API key"));
    EXPECT_EQ(topModal()->property("message").toString(), QStringLiteral("清除后会自动停用 AI 功能，需要重新填写。"));
    answerAlert(0);
    settle();
    EXPECT_FALSE(AiConfig::instance().apiKey().isEmpty());
    tapNamed(QStringLiteral("aiClearKeyButton"));
    answerAlert(1);
    // Both are waited for together, since clearing the key and switching off are stored one after
    // the other and a test could otherwise look in between.
    ASSERT_TRUE(waitFor([] { return AiConfig::instance().apiKey().isEmpty() && !AiConfig::instance().enabled(); }));
    EXPECT_TRUE(waitFor([&] { return !current->isVisible(); }));
    EXPECT_EQ(rowSubtitle(item(QStringLiteral("aiEnabledRow"))), QStringLiteral("还没有填 API key"));
}

// The switch can be turned on without a key, and the setting is stored. The row still asks for the
// key, so a missing key takes precedence over the state of the switch in the subtitle.
TEST_F(AiScreensTest, TheSwitchWithoutAKey)
{
    configure(false, QString());
    AiSettingsPageState* page = openSettings();
    ASSERT_TRUE(page);
    tap(within(item(QStringLiteral("aiEnabledRow")), QStringLiteral("aiEnabledSwitch")));
    ASSERT_TRUE(waitFor([] { return AiConfig::instance().enabled(); }));
    EXPECT_EQ(rowSubtitle(item(QStringLiteral("aiEnabledRow"))), QStringLiteral("还没有填 API key"));

    // The behaviour switch, both ways.
    QQuickItem* behaviour = item(QStringLiteral("aiAutoSubtasksRow"));
    EXPECT_EQ(rowSubtitle(behaviour), QStringLiteral("开启：AI 会顺手拆出步骤"));
    tap(within(behaviour, QStringLiteral("aiAutoSubtasksSwitch")));
    // The fresh store holds no value for this setting, so the row started from its default, on,
    // and one tap turns it off.
    ASSERT_TRUE(waitFor([] { return !AiConfig::instance().autoSubtasks(); }));
    EXPECT_EQ(rowSubtitle(behaviour), QStringLiteral("已关闭：只填标题 / 时间 / 地点这些"));
}

TEST_F(AiScreensTest, ModelRowsFixedThenTheServicesThenByHand)
{
    configure(true, kKey);
    // With a key and no list the page refreshes at once: hold the reply so the fixed rows show.
    ScriptedReply slow = FakeChatService::modelList(
        {QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-v4-pro"), QStringLiteral("deepseek-flash-2609")});
    slow.delay = 400ms;
    fake.enqueueModels(slow);
    AiSettingsPageState* page = openSettings();
    ASSERT_TRUE(page);
    // While the reply is held back, the page can show just the models it knows by itself.
    EXPECT_EQ(modelRowIds(), (QStringList{QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-v4-pro")}));
    QQuickItem* fixed = item(QStringLiteral("aiModelRow_deepseek-flash"));
    EXPECT_EQ(findItem(fixed, QStringLiteral("rowTitle"))->property("text").toString(),
              QStringLiteral("deepseek-flash （V4.1 Flash）"));
    EXPECT_EQ(rowSubtitle(fixed), QStringLiteral("推荐。最新 V4.1 Flash，快且便宜，解析文字、拆子待办够用"));
    EXPECT_FALSE(hasCheck(fixed));
    EXPECT_TRUE(page->refreshing());
    EXPECT_TRUE(findItem(item(QStringLiteral("aiRefreshModelsRow")), QStringLiteral("aiRowSpinner")));

    ASSERT_TRUE(waitFor([&] { return !page->refreshing(); }));
    settle();
    // The service names three models and two of them are already fixed rows. The list therefore
    // grows to three rows, not five, with the new one at the end.
    EXPECT_EQ(modelRowIds(), (QStringList{QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-v4-pro"),
                                          QStringLiteral("deepseek-flash-2609")}));
    // The automatic choice is read from the settings instead of being written out, so this test
    // does not depend on which model the resolver prefers.
    const QString automatic = AiConfig::instance().resolvedModel();
    ASSERT_FALSE(automatic.isEmpty());
    for (const QString& id : modelRowIds()) {
        // Once the service's list has arrived, the fixed rows lose their descriptive subtitle; the
        // automatically chosen row has a note and the other rows have none.
        EXPECT_EQ(rowSubtitle(item(QStringLiteral("aiModelRow_") + id)),
                  id == automatic ? QStringLiteral("自动选中") : QString())
            << id.toStdString();
    }
    EXPECT_TRUE(hasCheck(item(QStringLiteral("aiAutoModelRow"))));
    EXPECT_EQ(rowSubtitle(item(QStringLiteral("aiCurrentModelRow"))), automatic + QStringLiteral("（自动）"));
    EXPECT_EQ(page->modelFooter(), QStringLiteral("自动选择的理由：") + ModelResolver::lastReason);
    EXPECT_EQ(rowSubtitle(item(QStringLiteral("aiRefreshModelsRow"))), QStringLiteral("上次更新：2026-03-02 09:00"));

    // A hand choice, and the way back.
    tapNamed(QStringLiteral("aiModelRow_deepseek-v4-pro"));
    ASSERT_TRUE(waitFor([] { return AiConfig::instance().chosenModel() == QStringLiteral("deepseek-v4-pro"); }));
    settle();
    EXPECT_TRUE(hasCheck(item(QStringLiteral("aiModelRow_deepseek-v4-pro"))));
    EXPECT_FALSE(hasCheck(item(QStringLiteral("aiAutoModelRow"))));
    // With a choice made by hand, the note about the automatic one has to disappear from its row.
    EXPECT_EQ(rowSubtitle(item(QStringLiteral("aiModelRow_") + automatic)), QString());
    EXPECT_EQ(rowSubtitle(item(QStringLiteral("aiCurrentModelRow"))), QStringLiteral("deepseek-v4-pro（手动）"));
    EXPECT_EQ(page->modelFooter(), QStringLiteral("当前是手动指定。点自动选择可以交回给应用自动选择。"));

    tapNamed(QStringLiteral("aiAutoModelRow"));
    ASSERT_TRUE(waitFor([] { return AiConfig::instance().chosenModel().isEmpty(); }));
    settle();
    EXPECT_TRUE(hasCheck(item(QStringLiteral("aiAutoModelRow"))));
    EXPECT_EQ(rowSubtitle(item(QStringLiteral("aiCurrentModelRow"))), automatic + QStringLiteral("（自动）"));
}

TEST_F(AiScreensTest, AFailedRefreshSaysSoInPlace)
{
    configure(true, kKey, 1);
    AiSettingsPageState* page = openSettings();
    ASSERT_TRUE(page);
    // A reply that is well formed but names no models counts as a failed refresh. The row itself
    // says so, and the page stops refreshing so that it can be tried again.
    fake.enqueueModels(FakeChatService::modelList({}));
    tapNamed(QStringLiteral("aiRefreshModelsRow"));
    ASSERT_TRUE(waitFor([&] { return page->refreshSubtitle() == QStringLiteral("未获取到模型列表。请手动填模型名。"); }));
    EXPECT_FALSE(page->refreshing());
}

TEST_F(AiScreensTest, AnEmptiedAddressIsTheOfficialOneAgain)
{
    configure(true, kKey, 1);
    AiSettingsPageState* page = openSettings();
    ASSERT_TRUE(page);
    EXPECT_EQ(item(QStringLiteral("aiBaseUrlField"))->property("text").toString(), fake.baseUrl());
    // Saving an empty address does not leave the setting empty: the official address is stored and
    // also written back into the field, which the three checks below follow from setting to page
    // state to visible text.
    page->setBaseUrlText(QString());
    tapNamed(QStringLiteral("aiSaveBaseUrlRow"));
    ASSERT_TRUE(waitFor([] { return AiConfig::instance().baseUrl() == QStringLiteral("https://api.deepseek.com"); }));
    ASSERT_TRUE(waitFor([&] { return page->baseUrlText() == QStringLiteral("https://api.deepseek.com"); }));
    EXPECT_EQ(item(QStringLiteral("aiBaseUrlField"))->property("text").toString(), QStringLiteral("https://api.deepseek.com"));
}

TEST_F(AiScreensTest, TheConnectionTest)
{
    // A wrong key: the service's own error text, in red.
    configure(false, QStringLiteral("sk-wrong-000000000000"), 1);
    // The expected text comes from asking the service directly with the same key and address. This
    // ties the page to the client's own message instead of to a copy of it that could go stale.
    QString expected;
    try {
        DeepSeekClient client(QStringLiteral("sk-wrong-000000000000"), fake.baseUrl(), QStringLiteral("deepseek-flash"));
        runSync(client.chat(QStringLiteral("a"), std::nullopt, QStringLiteral("b"), 0));
    } catch (const AiException& e) {
        // The request has to fail for this to be filled in; a success would leave the text empty
        // and end the test at the check below.
        expected = e.message();
    }
    ASSERT_FALSE(expected.isEmpty());
    AiSettingsPageState* page = openSettings();
    ASSERT_TRUE(page);
    QQuickItem* row = item(QStringLiteral("aiTestRow"));
    EXPECT_EQ(rowSubtitle(row), QStringLiteral("发一句最短的问话，验证 key 和网络"));
    tap(row);
    ASSERT_TRUE(waitFor([&] { return page->hasTestResult() && !page->testing(); }));
    EXPECT_EQ(rowSubtitle(row), expected);
    EXPECT_FALSE(page->testSuccess());
    EXPECT_EQ(findItem(row, QStringLiteral("rowSubtitle"))->property("color").value<QColor>(),
              SystemColors::instance()->systemRed());

    // The right key: "通啦：" and the trimmed reply, in green.
    configure(false, kKey, 1);
    ScriptedReply reply = FakeChatService::completion(QStringLiteral("  连接成功。\n"));
    // The delay leaves time to see the running state and to tap the row once more before the
    // answer arrives.
    reply.delay = 300ms;
    fake.enqueueChat(reply);
    const qsizetype before = fake.chatRequests().size();
    tap(row);
    ASSERT_TRUE(waitFor([&] { return page->testing(); }));
    EXPECT_FALSE(page->hasTestResult());
    // While it runs the row takes no taps.
    tap(row);
    ASSERT_TRUE(waitFor([&] { return !page->testing(); }));
    EXPECT_EQ(rowSubtitle(row), QStringLiteral("通啦：连接成功。"));
    EXPECT_TRUE(page->testSuccess());
    EXPECT_EQ(findItem(row, QStringLiteral("rowSubtitle"))->property("color").value<QColor>(),
              SystemColors::instance()->systemGreen());
    // One request for two taps: the second was ignored, not queued.
    ASSERT_EQ(fake.chatRequests().size(), before + 1);
    const Json body = bodyOf(fake.chatRequests().last());
    EXPECT_EQ(body["messages"][0]["content"], "你是连通性测试助手，只回一句话。");
    EXPECT_EQ(body["messages"][1]["content"], "用不超过 5 个字回复：连接成功。");
    EXPECT_EQ(body["temperature"], Json(0));
}

TEST_F(AiScreensTest, ALateTestResultIsDroppedWithThePage)
{
    configure(true, kKey, 1);
    AiSettingsPageState* page = openSettings();
    ASSERT_TRUE(page);
    ScriptedReply reply = FakeChatService::completion(QStringLiteral("好"));
    // A held reply waits until the test releases it. A delay would leave it to chance whether the
    // page or the reply goes first; here the page is certain to be gone.
    reply.held = true;
    fake.enqueueChat(reply);
    // Becomes null when the page state is destroyed, which is how the test knows that the page is
    // really gone and not just out of sight.
    const QPointer<AiSettingsPageState> guard(page);
    const qsizetype asked = fake.chatRequests().size();
    tapNamed(QStringLiteral("aiTestRow"));
    ASSERT_TRUE(waitFor([&] { return page->testing(); }));
    // The question has reached the service, which holds its reply.
    ASSERT_TRUE(waitFor([&] { return fake.chatRequests().size() == asked + 1; }));
    Navigator::instance()->pop();
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
    // The reply comes now. The client lets its connection go once it has read the reply, and
    // what the connection test does with it has run by then; settle() runs what that posted.
    const int closed = fake.server().connectionsClosedAfterReply();
    fake.server().releaseHeldReplies();
    ASSERT_TRUE(waitFor([&] { return fake.server().connectionsClosedAfterReply() > closed; }));
    settle();
    // The reply found no page to report to, and it brought no page back.
    EXPECT_EQ(Navigator::instance()->depth(), 1);
}

TEST_F(AiScreensTest, FormatTime)
{
    // A missing time has its own word, and months, days, hours and minutes below ten are padded:
    // 8:07 on 5 March gives 2026-03-05 08:07.
    EXPECT_EQ(AiSettingsPageState::formatTime(std::nullopt), QStringLiteral("未知"));
    EXPECT_EQ(AiSettingsPageState::formatTime(DateTime::local(2026, 3, 5, 8, 7)), QStringLiteral("2026-03-05 08:07"));
    EXPECT_EQ(AiSettingsPageState::formatTime(DateTime::local(2026, 11, 25, 23, 59)), QStringLiteral("2026-11-25 23:59"));
}

// ---------------------------------------------------------------------------------------------
// The compose sheet
// ---------------------------------------------------------------------------------------------

TEST_F(AiScreensTest, TheSheetsHintsWhileNotReady)
{
    struct Case {
        bool enabled;
        QString key;
        QString hint;
    };
    const QString noKey =
        QStringLiteral("还没有配置 API key。填入自己的 DeepSeek key 之后，这里就能把一段通知或聊天记录直接整理成待办。");
    // The third case has both things missing and expects the text about the key: a missing key is
    // mentioned before a switch that is off. The settings are replaced between the cases, so each
    // sheet is opened anew.
    const Case cases[] = {
        {false, kKey, QStringLiteral("AI 功能还没打开。打开开关后即可使用。")},
        {true, QString(), noKey},
        {false, QString(), noKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint.toStdString());
        configure(c.enabled, c.key);
        auto outcome = openSheet(QStringLiteral("通知"));
        ASSERT_TRUE(sheet());
        ASSERT_TRUE(waitFor([&] { return sheet()->loaded(); }));
        EXPECT_TRUE(item(QStringLiteral("aiComposeSetup"))->isVisible());
        EXPECT_FALSE(item(QStringLiteral("aiComposeForm"))->isVisible());
        EXPECT_EQ(item(QStringLiteral("aiComposeHint"))->property("text").toString(), c.hint);
        // Closing without a draft still answers the caller, with an empty optional.
        tapNamed(QStringLiteral("aiComposeClose"));
        ASSERT_TRUE(waitFor([&] { return outcome->done; }));
        EXPECT_FALSE(outcome->value->has_value());
    }
}

TEST_F(AiScreensTest, SetUpThroughTheSettingsPageAndComeBackToTheForm)
{
    configure(false, QString());
    auto outcome = openSheet(QStringLiteral("周五交报告"));
    // Kept from here on because the sheet will be hidden while the settings page is open; the same
    // object has to come back afterwards with its text.
    QObject* popup = topModal();
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    tapNamed(QStringLiteral("aiComposeSetupButton"));
    ASSERT_TRUE(waitFor([] { return Navigator::instance()->depth() == 2; }));
    EXPECT_EQ(Navigator::instance()->currentItem()->objectName(), QStringLiteral("aiSettingsPage"));
    // The sheet steps aside while the page is shown, without answering.
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_FALSE(outcome->done);

    // The settings are changed directly, not through the page's fields. What is tested is that the
    // sheet looks at them again when the page closes and shows its form in place of the hint.
    runSync(AiConfig::instance().setApiKey(kKey));
    runSync(AiConfig::instance().setEnabled(true));
    Navigator::instance()->pop();
    ASSERT_TRUE(waitFor([&] { return popup->property("visible").toBool(); }));
    EXPECT_FALSE(outcome->done);
    EXPECT_TRUE(item(QStringLiteral("aiComposeForm"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("aiComposeText"))->property("text").toString(), QStringLiteral("周五交报告"));
}

TEST_F(AiScreensTest, PickingPictures)
{
    configure(true, kKey);
    const QStringList five{picture("1.png"), picture("2.jpg"), picture("3.png"), picture("4.png"), picture("5.png")};
    auto outcome = openSheet();
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    EXPECT_EQ(item(QStringLiteral("aiComposeAddText"))->property("text").toString(), QStringLiteral("添加图片（截图也能识别）"));

    // Five picked: the first three in the picker's order; a file that is no picture is skipped.
    // Every picked file left out is named with why.
    picker.paths = {files.filePath("notes.txt"), five[0], five[1], five[2], five[3], five[4]};
    tapNamed(QStringLiteral("aiComposeAddRow"));
    ASSERT_TRUE(waitFor([&] { return sheet()->images().size() == 3; }));
    EXPECT_EQ(sheet()->images(), five.mid(0, 3));
    EXPECT_EQ(item(QStringLiteral("aiComposeCount"))->property("text").toString(), QStringLiteral("已选 3 张 · 最多 3 张"));
    EXPECT_EQ(item(QStringLiteral("aiComposeAddText"))->property("text").toString(), QStringLiteral("再加一张"));
    // The refusals are gathered into one message with a line for each file. notes.txt was never
    // written to the disk, so its refusal cannot come from its contents. The order is that of the
    // picker: the unusable file first, then the two beyond the limit.
    EXPECT_EQ(sheet()->errorText(), QStringLiteral("选图失败：notes.txt：不是能识别的图片（png、jpg、jpeg、gif、webp、bmp、heic）\n"
                                                   "4.png：最多 3 张，这张没有加上\n5.png：最多 3 张，这张没有加上"))
        << sheet()->errorText().toStdString();

    // With three chosen nothing more is added, and the picture says so.
    picker.paths = {five[3]};
    tapNamed(QStringLiteral("aiComposeAddRow"));
    settle();
    // The picker opens even when the sheet is full; the limit is applied to what it brings back.
    EXPECT_EQ(picker.calls, 2);
    EXPECT_EQ(sheet()->images(), five.mid(0, 3));
    EXPECT_EQ(sheet()->errorText(), QStringLiteral("选图失败：4.png：最多 3 张，这张没有加上")) << sheet()->errorText().toStdString();

    // A path already chosen is not added twice.
    sheet()->removeImage(2);
    // After the removal two pictures are left and there is room for one. five[0] is a repeat and
    // uses no room, so five[4] takes the free place.
    picker.paths = {five[0], five[4]};
    tapNamed(QStringLiteral("aiComposeAddRow"));
    ASSERT_TRUE(waitFor([&] { return picker.calls == 3; }));
    // The picker counts its call before it hands the paths back, so the sheet needs this extra
    // step to take them in.
    settle();
    EXPECT_EQ(sheet()->images(), (QStringList{five[0], five[1], five[4]}));

    // A failing picker says so in the note.
    picker.fails = true;
    tapNamed(QStringLiteral("aiComposeAddRow"));
    ASSERT_TRUE(waitFor([&] { return sheet()->hasError(); }));
    // Only the beginning is compared, since what follows it is the failure's own description.
    EXPECT_TRUE(sheet()->errorText().startsWith(QStringLiteral("选图失败："))) << sheet()->errorText().toStdString();
    EXPECT_EQ(sheet()->images().size(), 3);
}

// The limit of three holds for picking and for sending, but not for pictures the sheet is opened
// with: all five are shown and counted, and the request carries three.
TEST_F(AiScreensTest, FivePassedInShowFiveAndSendThree)
{
    configure(true, kKey, 1);
    QStringList five;
    for (int i = 0; i < 5; ++i) {
        five.append(picture(QStringLiteral("shared%1.png").arg(i)));
    }
    auto outcome = openSheet(QStringLiteral("海报"), five);
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    settle();
    for (int i = 0; i < 5; ++i) {
        QQuickItem* cell = item(QStringLiteral("aiComposeThumbnail%1").arg(i));
        ASSERT_TRUE(cell) << i;
        // Ready means that the thumbnail has been decoded, not just that its cell exists.
        EXPECT_TRUE(findItem(cell, QStringLiteral("aiThumbnailImage"))->property("ready").toBool());
    }
    EXPECT_EQ(item(QStringLiteral("aiComposeCount"))->property("text").toString(), QStringLiteral("已选 5 张 · 最多 3 张"));
    EXPECT_EQ(item(QStringLiteral("aiComposeStartLabel"))->property("text").toString(), QStringLiteral("识别图中内容"));

    // Queued before the tap, so that the answer is there when the request arrives.
    fake.enqueueChat(FakeChatService::completion(QStringLiteral(R"({"summary": "社团招新", "endTime": "2026-03-06T18:00:00"})")));
    tapNamed(QStringLiteral("aiComposeStart"));
    ASSERT_TRUE(waitFor([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value && outcome->value->has_value());
    EXPECT_EQ((*outcome->value)->summary, QStringLiteral("社团招新"));
    ASSERT_EQ(fake.chatRequests().size(), 1);
    EXPECT_EQ(imagesIn(fake.chatRequests().first()), 3);
}

TEST_F(AiScreensTest, RemovingTheLastPictureRestoresTheTextForms)
{
    configure(true, kKey);
    auto outcome = openSheet(QString(), {picture("only.png")});
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    EXPECT_EQ(item(QStringLiteral("aiComposeIntro"))->property("text").toString(),
              QStringLiteral("AI 会读出图里的文字（通知、群消息、海报、课表截图都行），整理成待办。"));
    // Each thumbnail has its own remove button of the same name, so it is looked up inside the
    // cell.
    tap(findItem(item(QStringLiteral("aiComposeThumbnail0")), QStringLiteral("aiThumbnailRemove")));
    ASSERT_TRUE(waitFor([&] { return sheet()->images().isEmpty(); }));
    settle();
    // Texts, count and thumbnails follow the current pictures, not the way the sheet was opened:
    // with the last picture gone it looks like a sheet that started with text.
    EXPECT_EQ(item(QStringLiteral("aiComposeIntro"))->property("text").toString(),
              QStringLiteral("把通知、群消息、邮件内容粘进来，AI 会读出标题、截止时间、地点和要做的小步骤。"));
    EXPECT_EQ(item(QStringLiteral("aiComposeAddText"))->property("text").toString(), QStringLiteral("添加图片（截图也能识别）"));
    EXPECT_FALSE(item(QStringLiteral("aiComposeCount"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("aiComposeThumbnails"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("aiComposeStartLabel"))->property("text").toString(), QStringLiteral("开始整理"));
}

TEST_F(AiScreensTest, AnUndecodablePictureIsAGreySquare)
{
    configure(true, kKey);
    // A broken and a good picture side by side show that one failure leaves its neighbour alone.
    auto outcome = openSheet(QString(), {brokenPicture("broken.png"), picture("fine.png")});
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    settle();
    EXPECT_TRUE(findItem(item(QStringLiteral("aiComposeThumbnail0")), QStringLiteral("aiThumbnailPlaceholder"))->isVisible());
    EXPECT_FALSE(findItem(item(QStringLiteral("aiComposeThumbnail1")), QStringLiteral("aiThumbnailPlaceholder"))->isVisible());
    // Decoded at the thumbnail's size, whatever the picture's shape.
    EXPECT_EQ(AiThumbnail::decodeCover(picture("wide.png", Qt::red, QSize(900, 300)), 92).size(), QSize(92, 92));
    EXPECT_EQ(AiThumbnail::decodeCover(picture("tall.jpg", Qt::red, QSize(300, 900)), 92).size(), QSize(92, 92));
    // Decoding reports failure with a null image and does not throw.
    EXPECT_TRUE(AiThumbnail::decodeCover(files.filePath("broken.png"), 92).isNull());
}

TEST_F(AiScreensTest, AnEmptyStartShowsTheErrorNoteAndTypingClearsIt)
{
    configure(true, kKey, 1);
    auto outcome = openSheet();
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    tapNamed(QStringLiteral("aiComposeStart"));
    ASSERT_TRUE(waitFor([&] { return sheet()->hasError(); }));
    settle();
    EXPECT_TRUE(item(QStringLiteral("aiComposeError"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("aiComposeErrorText"))->property("text").toString(), QStringLiteral("先粘贴一段文字"));
    EXPECT_FALSE(outcome->done);
    // The check happens before the service is asked: an empty start costs no request.
    EXPECT_TRUE(fake.chatRequests().isEmpty());

    QQuickItem* text = item(QStringLiteral("aiComposeText"));
    // Key presses go to the item with the focus, so the text field has to be given it first.
    text->forceActiveFocus();
    QTest::keyClick(window.get(), 'a');
    ASSERT_TRUE(waitFor([&] { return !sheet()->hasError(); }));
    EXPECT_FALSE(item(QStringLiteral("aiComposeError"))->isVisible());
    EXPECT_EQ(sheet()->text(), QStringLiteral("a"));
}

// What is typed into the sheet is never dropped by a press outside it (a click on the rail under
// its backdrop) nor by the window's close without the student's choice: the window's close asks,
// "继续编辑" keeps the sheet and its text, "放弃并退出" closes it without a draft. A sheet holding
// only what it opened with still closes on a press outside.
TEST_F(AiScreensTest, TypedTextOutlivesAPressOutsideAndTheWindowsCloseUntilDiscarded)
{
    configure(true, kKey, 1);
    // The test closes its only window, and Qt would by default end the application with it. The
    // guard below turns this back on.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    int quits = 0;
    QuitGuard::instance().reset();
    // Counts a call to quit instead of carrying it out, so the test process survives and can check
    // the number.
    QuitGuard::instance().setQuit([&quits] { ++quits; });
    QuitGuard::instance().watch(window.get());
    // Runs on every way out of the test, including an ASSERT that returns early, so the guard does
    // not go on watching a window that the fixture is about to destroy.
    const auto restore = qScopeGuard([] {
        QuitGuard::instance().watch(nullptr);
        QuitGuard::instance().setQuit(nullptr);
        QuitGuard::instance().reset();
        QGuiApplication::setQuitOnLastWindowClosed(true);
    });
    // A point near the corner, beside the sheet and on its backdrop.
    const QPoint outside(20, 20);
    // Waits for a visible title and gives an empty string if none comes, so the comparison at the
    // call fails with a readable message instead of the test using a null item.
    auto alertTitle = [this]() -> QString {
        QQuickItem* title = nullptr;
        if (!waitFor([&] { return (title = item(QStringLiteral("alertTitle"))) && title->isVisible(); })) {
            return {};
        }
        return title->property("text").toString();
    };

    // Opened with text and left as it was: a press outside closes it.
    auto untouched = openSheet(QStringLiteral("下周一交作业"));
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, outside);
    ASSERT_TRUE(waitFor([&] { return untouched->done; }));
    EXPECT_FALSE(untouched->value->has_value());

    auto outcome = openSheet(QStringLiteral("下周一交作业"));
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    QQuickItem* text = item(QStringLiteral("aiComposeText"));
    ASSERT_TRUE(text);
    text->forceActiveFocus();
    // Puts the cursor behind the existing text, so that the typed characters are added at the end.
    text->setProperty("cursorPosition", text->property("length"));
    // The byte array's length leaves out the terminator; looping over a bare string literal would
    // type a zero character as well.
    for (const char c : QByteArrayLiteral(" room 204")) {
        QTest::keyClick(window.get(), c);
    }
    ASSERT_EQ(sheet()->text(), QStringLiteral("下周一交作业 room 204"));

    QTest::mouseClick(window.get(), Qt::LeftButton, {}, outside);
    settle();
    EXPECT_FALSE(outcome->done) << "a press outside dropped the typed text";
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->text(), QStringLiteral("下周一交作业 room 204"));

    window->close();
    EXPECT_EQ(alertTitle(), QStringLiteral("还有没保存的内容"));
    answerAlert(0);  // 继续编辑
    // The alert has to be gone first, because sheet() looks at the modal on top.
    ASSERT_TRUE(waitFor([this] { return !item(QStringLiteral("alertTitle")); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(outcome->done);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->text(), QStringLiteral("下周一交作业 room 204"));

    window->close();
    EXPECT_EQ(alertTitle(), QStringLiteral("还有没保存的内容"));
    answerAlert(1);  // 放弃并退出
    // Choosing to discard ends both: the sheet answers without a draft, and the window finishes
    // the close it had put off.
    ASSERT_TRUE(waitFor([&] { return outcome->done && !window->isVisible(); }));
    EXPECT_FALSE(outcome->value->has_value());
    EXPECT_EQ(quits, 0);
}

TEST_F(AiScreensTest, TheBusyButtonCannotBePressedAgain)
{
    configure(true, kKey, 1);
    auto outcome = openSheet(QStringLiteral("周五下午三点在理科楼 204 开组会"));
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    ScriptedReply reply = FakeChatService::completion(QStringLiteral(R"({"summary": "组会", "endTime": "2026-03-06T16:00:00", "location": "理科楼 204"})"));
    // Long enough for the second tap and the direct call to happen while the first request is
    // still running.
    reply.delay = 400ms;
    fake.enqueueChat(reply);
    tapNamed(QStringLiteral("aiComposeStart"));
    ASSERT_TRUE(waitFor([&] { return sheet()->busy(); }));
    EXPECT_TRUE(item(QStringLiteral("aiComposeBusy"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("aiComposeStartLabel"))->isVisible());
    tapNamed(QStringLiteral("aiComposeStart"));
    // Calls the method past the button, so the refusal has to come from the sheet's own state and
    // not just from a disabled button.
    sheet()->run();
    ASSERT_TRUE(waitFor([&] { return outcome->done; }));
    EXPECT_EQ(fake.chatRequests().size(), 1);
    ASSERT_TRUE(outcome->value && outcome->value->has_value());
    EXPECT_EQ((*outcome->value)->location, QStringLiteral("理科楼 204"));
}

TEST_F(AiScreensTest, AServiceFailureStaysInTheSheet)
{
    configure(true, kKey, 1);
    // The picture was never written, so reading it fails as it would for a file deleted after
    // being chosen.
    auto outcome = openSheet(QStringLiteral("通知"), {files.filePath("gone.png")});
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    tapNamed(QStringLiteral("aiComposeStart"));
    ASSERT_TRUE(waitFor([&] { return sheet()->hasError(); }));
    EXPECT_EQ(sheet()->errorText(), QStringLiteral("图片文件不在了，可能已被清理"));
    EXPECT_FALSE(sheet()->busy());
    // The text and even the missing picture stay in the sheet, so the student can correct the one
    // and keep the other. The outcome is still open because a failure is no answer.
    EXPECT_EQ(sheet()->text(), QStringLiteral("通知"));
    EXPECT_EQ(sheet()->images().size(), 1);
    EXPECT_FALSE(outcome->done);
}

TEST_F(AiScreensTest, ClosingHandsBackNothingAndDropsALateDraft)
{
    configure(true, kKey, 1);
    auto outcome = openSheet(QStringLiteral("下周一交作业"));
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    ScriptedReply reply = FakeChatService::completion(QStringLiteral(R"({"summary": "交作业", "endTime": "2026-03-09T23:59:00"})"));
    // Held, so that the reply cannot arrive before the sheet has been closed.
    reply.held = true;
    fake.enqueueChat(reply);
    const qsizetype asked = fake.chatRequests().size();
    tapNamed(QStringLiteral("aiComposeStart"));
    ASSERT_TRUE(waitFor([&] { return sheet()->busy(); }));
    // The question has reached the service, which holds its reply.
    ASSERT_TRUE(waitFor([&] { return fake.chatRequests().size() == asked + 1; }));
    tapNamed(QStringLiteral("aiComposeClose"));
    ASSERT_TRUE(waitFor([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->value->has_value());
    // The draft comes after the sheet has gone: read, its connection let go, and what it
    // posted run, it has changed nothing.
    const int closed = fake.server().connectionsClosedAfterReply();
    fake.server().releaseHeldReplies();
    ASSERT_TRUE(waitFor([&] { return fake.server().connectionsClosedAfterReply() > closed; }));
    settle();
    // No modal is open afterwards: the late draft neither reopened the sheet nor raised an alert.
    EXPECT_EQ(ModalKit::instance()->openCount(), 0);
}

TEST_F(AiScreensTest, SharedTextOpensTheSheetThroughTheHomeHooks)
{
    configure(true, kKey, 1);
    const QPointer<QObject> context = HomeModUi::instance().context();
    // Goes through the hook the home page uses, so it also checks that the hook is connected to
    // the real sheet and passes on both the text and the resulting draft.
    auto outcome = start(HomeModUi::instance().aiCompose(context, QStringLiteral("明天 14:00 体测"), {}));
    ASSERT_TRUE(waitFor([&] { return sheet() != nullptr && sheet()->loaded(); }));
    settle();
    EXPECT_EQ(item(QStringLiteral("aiComposeText"))->property("text").toString(), QStringLiteral("明天 14:00 体测"));
    fake.enqueueChat(FakeChatService::completion(QStringLiteral(R"({"summary": "体测", "endTime": "2026-03-03T14:00:00"})")));
    tapNamed(QStringLiteral("aiComposeStart"));
    ASSERT_TRUE(waitFor([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value && outcome->value->has_value());
    EXPECT_EQ((*outcome->value)->summary, QStringLiteral("体测"));
}

// ---------------------------------------------------------------------------------------------
// The subtasks flow
// ---------------------------------------------------------------------------------------------

Task taskWithSteps(const QString& title, const QStringList& steps)
{
    const DateTime end = DateTime::local(2026, 3, 6, 18, 0);
    Task task(end, DateTime::local(2026, 3, 6), end);
    task.summary = title;
    // Created the day before the fixed present, with updatedAt left unset. A test can therefore
    // tell whether the flow has marked the task as changed.
    task.createdAt = DateTime::local(2026, 3, 1, 9, 0);
    for (const QString& step : steps) {
        task.subtasks.append(SubTask(step, {}, {}, std::nullopt, std::nullopt));
    }
    return task;
}

// One run of the subtasks flow and what it works on. The bare QObject stands for the page that
// started it, and destroying it tells the flow that the page has gone. The flow holds a pointer to
// `task` and a callback that refers to this object, so the run has to stay alive and in place
// until its outcome is done.
struct FlowRun {
    std::unique_ptr<QObject> page = std::make_unique<QObject>();
    Task task{DateTime(), DateTime(), DateTime()};
    int changes = 0;
    std::shared_ptr<Outcome<void>> outcome;
};

void startFlow(FlowRun& run)
{
    const QPointer<QObject> context(run.page.get());
    // The callback is the page's cue to save or redraw; counting it shows whether the flow
    // reported a change, and how often.
    run.outcome = start(runAiSubtasks(context, &run.task, [&run] { ++run.changes; }));
}

QStringList titlesOf(const Task& task)
{
    QStringList out;
    for (const SubTask& s : task.subtasks) {
        out.append(s.title);
    }
    return out;
}

TEST_F(AiScreensTest, ThePreviewsActionsAndWhatTheyDo)
{
    configure(true, kKey, 1);
    // One row for each choice in the preview, with and without existing steps. `tapped` is the
    // index of the action, `after` the titles expected in the task, and `changes` how often the
    // page is told.
    struct Case {
        const char* name;
        QStringList existing;
        QStringList actions;
        int tapped;
        QStringList after;
        int changes;
    };
    const QStringList old{QStringLiteral("查资料"), QStringLiteral("列提纲"), QStringLiteral("写初稿")};
    const QStringList proposed{QStringLiteral("定题目"), QStringLiteral("找文献"), QStringLiteral("做实验"),
                               QStringLiteral("写结论")};
    const QStringList withOld{QStringLiteral("取消"), QStringLiteral("替换现有"), QStringLiteral("追加")};
    const Case cases[] = {
        {"no subtasks, 就用这些", {}, {QStringLiteral("取消"), QStringLiteral("就用这些")}, 1, proposed, 1},
        {"no subtasks, 取消", {}, {QStringLiteral("取消"), QStringLiteral("就用这些")}, 0, {}, 0},
        {"替换现有", old, withOld, 1, proposed, 1},
        {"追加", old, withOld, 2, old + proposed, 1},
        {"取消", old, withOld, 0, old, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowRun run;
        run.task = taskWithSteps(QStringLiteral("写课程论文"), c.existing);
        // Taken before the flow starts, to compare with afterwards.
        const QStringList uidsBefore = [&] {
            QStringList u;
            for (const SubTask& s : run.task.subtasks) u.append(s.uid);
            return u;
        }();
        fake.enqueueChat(stepsReply(proposed));
        startFlow(run);
        // The progress dialog is on top first, so waiting for just any modal would catch the wrong
        // one.
        ASSERT_TRUE(waitFor([] { return topModal() && topModal()->objectName() == QStringLiteral("aiStepsPreview"); }));
        QObject* preview = topModal();
        EXPECT_EQ(preview->property("title").toString(), QStringLiteral("AI 拆出了这些"));
        EXPECT_EQ(preview->property("actions").toStringList(), c.actions);
        // The last action is the default one: append where there are steps already, and accept
        // where there are none. The destructive replacement is never the default.
        EXPECT_EQ(preview->property("defaultAction").toInt(), c.actions.size() - 1);
        EXPECT_EQ(ModalKit::instance()->openCount(), 1);  // the progress dialog has gone
        QQuickItem* content = preview->property("contentItem").value<QQuickItem*>();
        tap(findItem(content, QStringLiteral("previewAction%1").arg(c.tapped)));
        ASSERT_TRUE(waitFor([&] { return run.outcome->done; }));
        EXPECT_FALSE(run.outcome->error);
        EXPECT_EQ(titlesOf(run.task), c.after);
        EXPECT_EQ(run.changes, c.changes);
        if (c.changes > 0) {
            EXPECT_EQ(run.task.updatedAt, std::optional<DateTime>(kNow));
            // Kept steps keep their uids; new ones get fresh ones, all different.
            std::set<QString> uids;
            // A set drops repeats, so its size equals the number of steps only if no two share a
            // uid.
            for (const SubTask& s : run.task.subtasks) {
                uids.insert(s.uid);
                EXPECT_FALSE(s.done);
            }
            EXPECT_EQ(int(uids.size()), run.task.subtasks.size());
            // Index 2 exists only where there were steps, and it means append: the old steps must
            // still be at the front with their uids.
            if (c.tapped == 2) {
                for (int i = 0; i < uidsBefore.size(); ++i) {
                    EXPECT_EQ(run.task.subtasks[i].uid, uidsBefore[i]);
                }
            }
        } else {
            // Cancelling leaves no trace, not even a new time of change.
            EXPECT_FALSE(run.task.updatedAt.has_value());
        }
    }
}

TEST_F(AiScreensTest, StepsWithOneTitleGetTwoUids)
{
    Task task = taskWithSteps(QStringLiteral("搬宿舍"), {});
    AiStepDraft step;
    step.title = QStringLiteral("打包");
    step.note = QStringLiteral("先装书");
    step.location = QStringLiteral("7 号楼");
    step.startTime = DateTime::local(2026, 3, 6, 9, 0);
    // The same draft is given twice, so a uid derived from the contents would come out equal. The
    // checks on the first step then follow each field of the draft into the subtask, the note
    // becoming the description.
    AiSubtasksUi::applySteps(task, {step, step}, false);
    ASSERT_EQ(task.subtasks.size(), 2);
    EXPECT_NE(task.subtasks[0].uid, task.subtasks[1].uid);
    const SubTask& made = task.subtasks[0];
    EXPECT_EQ(made.title, QStringLiteral("打包"));
    EXPECT_EQ(made.description, QStringLiteral("先装书"));
    EXPECT_EQ(made.location, QStringLiteral("7 号楼"));
    EXPECT_EQ(made.startTime, step.startTime);
    // The draft had no end time, and none is made up from the start.
    EXPECT_FALSE(made.endTime.has_value());
    EXPECT_EQ(made.priority, TaskPriority::normal);
    EXPECT_TRUE(made.tags.isEmpty());
    EXPECT_TRUE(made.attachments.isEmpty());
}

TEST_F(AiScreensTest, TheStepLines)
{
    struct Case {
        std::optional<DateTime> start;
        std::optional<DateTime> end;
        QString location;
        QString note;
        QString label;
        QString first;
        QString second;
    };
    const DateTime d1430 = DateTime::local(2026, 3, 6, 14, 30);
    const DateTime d1730 = DateTime::local(2026, 3, 6, 17, 30);
    const DateTime d0900 = DateTime::local(2026, 3, 6, 9, 0);
    // A range is shown only if the end is later than the start: 14:30 to 17:30 gives both, while
    // 17:30 to 14:30 and 14:30 to 14:30 give the start alone. An end without a start is shown by
    // itself. With no time the title follows the dot directly, and location and note are joined on
    // the second line by a dot if both are there.
    const Case cases[] = {
        {d1430, d1730, {}, {}, QStringLiteral("14:30-17:30"), QStringLiteral("· 14:30-17:30  排练"), {}},
        {d1730, d1430, {}, {}, QStringLiteral("17:30"), QStringLiteral("· 17:30  排练"), {}},
        {d1430, d1430, {}, {}, QStringLiteral("14:30"), QStringLiteral("· 14:30  排练"), {}},
        {d0900, std::nullopt, QStringLiteral("礼堂"), {}, QStringLiteral("09:00"), QStringLiteral("· 09:00  排练"),
         QStringLiteral("礼堂")},
        {std::nullopt, d1730, {}, QStringLiteral("带谱子"), QStringLiteral("17:30"), QStringLiteral("· 17:30  排练"),
         QStringLiteral("带谱子")},
        {std::nullopt, std::nullopt, QStringLiteral("礼堂"), QStringLiteral("带谱子"), {}, QStringLiteral("· 排练"),
         QStringLiteral("礼堂 · 带谱子")},
    };
    for (const Case& c : cases) {
        AiStepDraft step;
        step.title = QStringLiteral("排练");
        step.startTime = c.start;
        step.endTime = c.end;
        step.location = c.location;
        step.note = c.note;
        EXPECT_EQ(step.timeLabel(), c.label);
        EXPECT_EQ(AiSubtasksUi::firstLine(step), c.first);
        EXPECT_EQ(AiSubtasksUi::secondLine(step), c.second);
    }
}

TEST_F(AiScreensTest, ThePreviewShowsBothLines)
{
    configure(true, kKey, 1);
    FlowRun run;
    run.task = taskWithSteps(QStringLiteral("迎新晚会"), {});
    fake.enqueueChat(FakeChatService::completion(QStringLiteral(
        R"({"steps": [{"title": "签到", "startTime": "2026-03-06T14:30:00", "endTime": "2026-03-06T17:30:00", "location": "大礼堂"},)"
        R"( {"title": "<b>借音响</b>"}]})")));
    startFlow(run);
    ASSERT_TRUE(waitFor([] { return topModal() && topModal()->objectName() == QStringLiteral("aiStepsPreview"); }));
    QQuickItem* content = topModal()->property("contentItem").value<QQuickItem*>();
    QQuickItem* first = findItem(content, QStringLiteral("previewStep0"));
    QQuickItem* second = findItem(content, QStringLiteral("previewStep1"));
    // Both are checked before they are searched, since the lines below use what is found in them
    // without asking again.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(findItem(first, QStringLiteral("previewFirstLine"))->property("text").toString(),
              QStringLiteral("· 14:30-17:30  签到"));
    EXPECT_EQ(findItem(first, QStringLiteral("previewSecondLine"))->property("text").toString(), QStringLiteral("大礼堂"));
    EXPECT_TRUE(findItem(first, QStringLiteral("previewSecondLine"))->isVisible());
    EXPECT_EQ(findItem(second, QStringLiteral("previewFirstLine"))->property("text").toString(),
              QStringLiteral("· <b>借音响</b>"));
    // The titles are written by the service, so markup in them is shown as it stands; read as rich
    // text, the tags would vanish and the words turn bold.
    EXPECT_EQ(findItem(second, QStringLiteral("previewFirstLine"))->property("textFormat").toInt(), int(Qt::PlainText));
    // The second step has neither place nor note, so its second line takes up no room.
    EXPECT_FALSE(findItem(second, QStringLiteral("previewSecondLine"))->isVisible());
    if (QTest::currentTestFailed()) {
        return;
    }
    for (bool dark : {false, true}) {
        SystemColors::instance()->setDark(dark);
        render(QStringLiteral("preview"), dark);
    }
}

TEST_F(AiScreensTest, NotReadySaysWhyWithoutAProgressDialog)
{
    struct Case {
        bool enabled;
        QString key;
        QString message;
    };
    // Two reasons with two messages, but the same title and actions. In both cases the flow stops
    // before it asks the service.
    const Case cases[] = {
        {false, kKey, QStringLiteral("AI 功能还没打开，去设置里打开开关即可。")},
        {true, QString(), QStringLiteral("去设置 → 智能 → AI 智能助手填自己的 DeepSeek key 后使用。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        configure(c.enabled, c.key);
        FlowRun run;
        run.task = taskWithSteps(QStringLiteral("写周报"), {});
        startFlow(run);
        ASSERT_TRUE(waitFor([] { return topModal() != nullptr; }));
        // A single modal is open, the alert itself, so no progress dialog is waiting under it.
        EXPECT_EQ(ModalKit::instance()->openCount(), 1);
        EXPECT_EQ(topModal()->property("title").toString(), QStringLiteral("还没配置 AI"));
        EXPECT_EQ(topModal()->property("message").toString(), c.message);
        EXPECT_EQ(topModal()->property("actions").toStringList(), (QStringList{QStringLiteral("好"), QStringLiteral("去配置")}));
        EXPECT_EQ(topModal()->property("defaultAction").toInt(), 1);
        // "去配置" opens the settings page and ends the flow.
        answerAlert(1);
        ASSERT_TRUE(waitFor([&] { return run.outcome->done; }));
        EXPECT_EQ(Navigator::instance()->depth(), 2);
        EXPECT_EQ(Navigator::instance()->currentItem()->objectName(), QStringLiteral("aiSettingsPage"));
        EXPECT_TRUE(fake.chatRequests().isEmpty());
        EXPECT_EQ(run.changes, 0);
        // Takes the settings page away again, so that the next case starts at the first page and
        // can expect a depth of 2.
        Navigator::instance()->popUntilFirst();
    }
}

TEST_F(AiScreensTest, FailuresAndNoStepsAreToldPlainly)
{
    configure(true, kKey, 1);
    struct Case {
        // Empty for the task without a title: that case is refused before a request is sent, and a
        // reply queued for it would stay unused.
        const char* name;
        std::optional<ScriptedReply> reply;
        QString taskTitle;
        QString title;
        QString message;
    };
    const Case cases[] = {
        {"no steps", FakeChatService::completion(QStringLiteral(R"({"steps": []})")), QStringLiteral("写周报"),
         QStringLiteral("没拆出来"), QStringLiteral("AI 没给出可用的子待办。把待办的标题或描述写具体一点再试一次。")},
        {"untitled", std::nullopt, QString(), QStringLiteral("没能拆出来"), QStringLiteral("这条待办还没有标题，先写上标题再拆")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The task's page is on the navigator; the flow must leave it there.
        Navigator::instance()->push(appPageRoute(QmlModule::url(QStringLiteral("page/option/OptionPlaceholderPage.qml"))));
        ASSERT_EQ(Navigator::instance()->depth(), 2);
        if (c.reply) {
            fake.enqueueChat(*c.reply);
        }
        FlowRun run;
        run.task = taskWithSteps(c.taskTitle, {QStringLiteral("旧步骤")});
        startFlow(run);
        // Waits for the title of the final alert, because the progress dialog may be on top for a
        // while before it.
        ASSERT_TRUE(waitFor([&] { return topModal() && topModal()->property("title").toString() == c.title; }));
        EXPECT_EQ(topModal()->property("message").toString(), c.message);
        EXPECT_EQ(ModalKit::instance()->openCount(), 1);
        answerAlert(0);
        ASSERT_TRUE(waitFor([&] { return run.outcome->done; }));
        EXPECT_FALSE(run.outcome->error);
        // The flow closes its own dialogs and nothing else; popping once too often would have
        // taken the task's page with it.
        EXPECT_EQ(Navigator::instance()->depth(), 2);
        EXPECT_EQ(titlesOf(run.task), QStringList{QStringLiteral("旧步骤")});
        EXPECT_EQ(run.changes, 0);
        Navigator::instance()->popUntilFirst();
    }
}

// The flow must close its progress dialog by that dialog's own handle. Closing whatever is on top
// would remove the alarm that came up meanwhile and leave the progress dialog standing.
TEST_F(AiScreensTest, ADialogOpenedOverTheProgressDialogStaysUp)
{
    configure(true, kKey, 1);
    Navigator::instance()->push(appPageRoute(QmlModule::url(QStringLiteral("page/option/OptionPlaceholderPage.qml"))));
    // The delay has to cover the checks on the progress dialog and the opening of the alarm, which
    // must both happen before the reply.
    fake.enqueueChat(stepsReply({QStringLiteral("买材料"), QStringLiteral("做模型")}, 400ms));
    FlowRun run;
    run.task = taskWithSteps(QStringLiteral("做课设"), {});
    startFlow(run);
    ASSERT_TRUE(waitFor([] { return topModal() && topModal()->objectName() == QStringLiteral("aiProgressDialog"); }));
    // A QPointer, since the dialog may be destroyed once the flow has closed it, and the test asks
    // about it afterwards.
    QPointer<QObject> progress = topModal();
    EXPECT_EQ(findItem(progress->property("contentItem").value<QQuickItem*>(), QStringLiteral("aiProgressText"))
                  ->property("text")
                  .toString(),
              QStringLiteral("AI 正在拆解…"));
    // Neither Escape nor a tap outside closes it.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(10, 10));
    settle();
    EXPECT_TRUE(progress && progress->property("visible").toBool());

    // An alarm notice comes up over it while the service thinks.
    auto notice = start(showKitAlert(QStringLiteral("闹钟"), QStringLiteral("交报告"), {QStringLiteral("知道了")}, 0, false));
    ASSERT_TRUE(waitFor([] { return topModal() && topModal()->property("title").toString() == QStringLiteral("闹钟"); }));
    // Remembered now, because the preview will soon be on top and topModal() will no longer return
    // the alarm.
    QPointer<QObject> alarm = topModal();

    ASSERT_TRUE(waitFor([] { return topModal() && topModal()->objectName() == QStringLiteral("aiStepsPreview"); }));
    // Destroyed or merely hidden, either will do: what counts is that it is no longer shown.
    EXPECT_TRUE(progress.isNull() || !progress->property("visible").toBool());
    ASSERT_FALSE(alarm.isNull());
    EXPECT_TRUE(alarm->property("visible").toBool());
    EXPECT_FALSE(notice->done);
    EXPECT_EQ(Navigator::instance()->depth(), 2);

    // Answered through the preview itself: a click on its action row would also land on the
    // alarm's row right under it once the preview has closed.
    QMetaObject::invokeMethod(topModal(), "finish", Q_ARG(QVariant, QVariant(1)));
    ASSERT_TRUE(waitFor([&] { return run.outcome->done; }));
    EXPECT_EQ(titlesOf(run.task), (QStringList{QStringLiteral("买材料"), QStringLiteral("做模型")}));
    // Answering the preview has not answered the alarm beneath it, which is still waiting for the
    // student.
    EXPECT_FALSE(notice->done);
    EXPECT_TRUE(alarm && alarm->property("visible").toBool());
    EXPECT_EQ(Navigator::instance()->depth(), 2);
}

TEST_F(AiScreensTest, APageThatWentLeavesTheTaskAlone)
{
    configure(true, kKey, 1);
    fake.enqueueChat(stepsReply({QStringLiteral("买材料")}, 300ms));
    FlowRun run;
    run.task = taskWithSteps(QStringLiteral("做课设"), {});
    startFlow(run);
    ASSERT_TRUE(waitFor([] { return topModal() && topModal()->objectName() == QStringLiteral("aiProgressDialog"); }));
    // The page goes while the service is still thinking. When the reply comes the flow has nobody
    // to show it to, so it closes its dialog, opens no preview and leaves the task as it was.
    run.page.reset();
    ASSERT_TRUE(waitFor([&] { return run.outcome->done; }));
    EXPECT_EQ(ModalKit::instance()->openCount(), 0);
    EXPECT_TRUE(run.task.subtasks.isEmpty());
    EXPECT_EQ(run.changes, 0);
}

// ---------------------------------------------------------------------------------------------
// End to end: the new-task page's AI action through the real sheet and the fake service
// ---------------------------------------------------------------------------------------------

// The task pages' surroundings for the end-to-end cases: a private home, stepped timers, the
// store with the task list and the task controller in the locator; all undone when it goes.
class TaskPagesEnv {
public:
    explicit TaskPagesEnv(ManualClock& clock) : m_timers(clock)
    {
        // The earlier value has already been saved by the member initializer, which runs before
        // this body.
        qputenv("HOME", m_home.path().toUtf8());
        TimerSource::install(&m_timers);
        Locator::reset();
        DatabaseHelper& db = m_run.start();
        // The locator wants a shared pointer, but the database belongs to m_run. The empty deleter
        // keeps the locator from destroying it a second time.
        Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        // Created last, after the database, the task list and the update time have been put into
        // the locator.
        Locator::put<TaskController>(std::make_unique<TaskController>());
    }
    ~TaskPagesEnv()
    {
        // Empties the locator while the timers and the database still exist, since members are
        // destroyed only after this body. The objects in the locator can then still reach them as
        // they go.
        Locator::reset();
        TimerSource::install(nullptr);
        qputenv("HOME", m_savedHome);
    }

private:
    // Declared first and so destroyed last: the directory outlives the database run that was
    // started after HOME was pointed at it.
    ScratchDir m_home;
    const QByteArray m_savedHome = qgetenv("HOME");
    ManualTimerSource m_timers;
    DbRun m_run;
};

TEST_F(AiScreensTest, TheNewTaskPagesAiActionFillsThePage)
{
    TaskPagesEnv env(clock);
    configure(true, kKey, 1);

    // An untouched draft, so whatever stands in the page's fields at the end came from the test or
    // from the service.
    Task draft{DateTime(), DateTime(), DateTime()};
    draft.reset();
    auto saved = start(openTaskCreatePage(draft, QStringLiteral("新建待办"), QStringLiteral("新建")));
    ASSERT_TRUE(waitFor([] { return Navigator::instance()->depth() == 2; }));
    QQuickItem* page = Navigator::instance()->currentItem();
    findItem(page, QStringLiteral("descriptionField"))->setProperty("text", QStringLiteral("周四下午两点在图书馆研讨室 3 小组汇报"));
    settle();

    // The step ends at 09:00 but starts at 10:00. This contradiction is deliberate: it makes the
    // page correct something and say so in the alert below.
    fake.enqueueChat(FakeChatService::completion(QStringLiteral(
        R"({"summary": "小组汇报", "description": "准备 10 分钟的幻灯片", "kind": "fixed",)"
        R"( "startTime": "2026-03-05T14:00:00", "endTime": "2026-03-05T16:00:00", "location": "图书馆研讨室 3",)"
        R"( "steps": [{"title": "排练", "startTime": "2026-03-05T10:00:00", "endTime": "2026-03-05T09:00:00"}]})")));
    tap(findItem(page, QStringLiteral("aiButton")));
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
    settle();
    // The page passes its description on as the text to be read, so the student does not have to
    // paste it again.
    EXPECT_EQ(sheet()->text(), QStringLiteral("周四下午两点在图书馆研讨室 3 小组汇报"));
    tapNamed(QStringLiteral("aiComposeStart"));

    ASSERT_TRUE(waitFor([] { return topModal() && topModal()->property("title").toString().startsWith(QStringLiteral("已填入")); }));
    EXPECT_TRUE(topModal()->property("title").toString().startsWith(QStringLiteral("已填入，但有几处我替你改了：\n\n")))
        << topModal()->property("title").toString().toStdString();
    answerAlert(0);
    // The draft replaces the description too: the field had the student's own sentence and now has
    // the service's wording.
    EXPECT_EQ(findItem(page, QStringLiteral("titleField"))->property("text").toString(), QStringLiteral("小组汇报"));
    EXPECT_EQ(findItem(page, QStringLiteral("descriptionField"))->property("text").toString(), QStringLiteral("准备 10 分钟的幻灯片"));
    EXPECT_EQ(findItem(page, QStringLiteral("locationField"))->property("text").toString(), QStringLiteral("图书馆研讨室 3"));

    // Leaving the page ends the task that opened it, so nothing is still running when the
    // environment is taken down.
    Navigator::instance()->popUntilFirst();
    ASSERT_TRUE(waitFor([&] { return saved->done; }));
}

// The detail page's add menu runs the installed flow on its working copy: "AI 拆成子待办", then
// "追加" on the preview, and the page shows the old steps followed by the proposed ones.
TEST_F(AiScreensTest, TheDetailPagesAiEntryAppendsTheProposedSteps)
{
    TaskPagesEnv env(clock);
    configure(true, kKey, 1);

    const QStringList old{QStringLiteral("查资料"), QStringLiteral("列提纲")};
    const QStringList proposed{QStringLiteral("定题目"), QStringLiteral("写结论")};
    auto shown = start(showTaskEditPage(taskWithSteps(QStringLiteral("写课程论文"), old)));
    ASSERT_TRUE(waitFor([] { return Navigator::instance()->depth() == 2; }));
    QQuickItem* page = Navigator::instance()->currentItem();
    // The controller holds the working copy that the flow edits, and the test reads its results
    // there.
    auto* controller = page->property("controller").value<TaskEditController*>();
    ASSERT_TRUE(controller);
    settle();

    fake.enqueueChat(stepsReply(proposed));
    // Opens the add menu through the controller; the entry for the helper is the third row, with
    // index 2.
    QMetaObject::invokeMethod(controller, "addSubtask");
    ASSERT_TRUE(waitFor([] { return topModal() != nullptr; }));
    QQuickItem* menu = topModal()->property("contentItem").value<QQuickItem*>();
    QQuickItem* aiEntry = within(menu, QStringLiteral("menuRow2"));
    ASSERT_TRUE(aiEntry);
    tap(aiEntry);
    ASSERT_TRUE(waitFor([] { return topModal() && topModal()->objectName() == QStringLiteral("aiStepsPreview"); }));
    EXPECT_EQ(topModal()->property("actions").toStringList(),
              (QStringList{QStringLiteral("取消"), QStringLiteral("替换现有"), QStringLiteral("追加")}));
    QQuickItem* content = topModal()->property("contentItem").value<QQuickItem*>();
    tap(within(content, QStringLiteral("previewAction2")));
    // Two old and two proposed steps make 4, so the count also shows that none was replaced.
    ASSERT_TRUE(waitFor([&] { return controller->workingCopy().subtasks.size() == 4; }));
    EXPECT_EQ(titlesOf(controller->workingCopy()), old + proposed);
    EXPECT_EQ(controller->workingCopy().updatedAt, std::optional<DateTime>(kNow));
    // Checks that the menu, the progress dialog and the preview have all closed before looking at
    // the page.
    ASSERT_TRUE(waitFor([] { return topModal() == nullptr; }));
    EXPECT_EQ(Navigator::instance()->currentItem(), page) << "the page stays";

    Navigator::instance()->popUntilFirst();
    ASSERT_TRUE(waitFor([&] { return shown->done; }));
}

// ---------------------------------------------------------------------------------------------
// Renders
// ---------------------------------------------------------------------------------------------

TEST_F(AiScreensTest, RendersOfTheSettingsPage)
{
    // Runs through the page's states once in light and once in dark. Each state gets newly opened
    // pages, so nothing is carried over from the one before.
    for (bool dark : {false, true}) {
        SystemColors::instance()->setDark(dark);
        configure(false, QString());
        ASSERT_TRUE(openSettings());
        render(QStringLiteral("settings-not-ready"), dark);
        Navigator::instance()->popUntilFirst();

        configure(true, kKey, 1,
                  {QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-v4-pro"), QStringLiteral("deepseek-flash-2609")});
        // Gives the page an automatic choice to show. The stored list is a day old, so opening
        // does not refresh it and the render does not depend on a reply.
        runSync(AiConfig::instance().cacheResolvedModel(QStringLiteral("deepseek-flash")));
        ASSERT_TRUE(openSettings());
        render(QStringLiteral("settings-ready"), dark);
        Navigator::instance()->popUntilFirst();

        runSync(AiConfig::instance().setModel(QStringLiteral("deepseek-v4-pro")));
        ASSERT_TRUE(openSettings());
        render(QStringLiteral("settings-hand-chosen"), dark);
        Navigator::instance()->popUntilFirst();

        // A key the service refuses is the simplest way to a failed connection test with a real
        // error text.
        configure(true, QStringLiteral("sk-wrong-000000000000"), 1);
        AiSettingsPageState* page = openSettings();
        ASSERT_TRUE(page);
        tapNamed(QStringLiteral("aiTestRow"));
        ASSERT_TRUE(waitFor([&] { return page->hasTestResult(); }));
        render(QStringLiteral("settings-test-failed"), dark);
        Navigator::instance()->popUntilFirst();
    }
}

TEST_F(AiScreensTest, RendersOfTheSheet)
{
    // The third file cannot be decoded, so the render shows the grey square beside two real
    // thumbnails.
    const QStringList three{picture("a.png", QColor(0x4A, 0x90, 0xE2)), picture("b.png", QColor(0x7E, 0xD3, 0x21)),
                            brokenPicture("c.png")};
    for (bool dark : {false, true}) {
        SystemColors::instance()->setDark(dark);
        configure(false, QString());
        auto a = openSheet();
        ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
        render(QStringLiteral("sheet-not-configured"), dark);
        ModalKit::instance()->closeTop();
        // Each sheet has to answer before the next one opens; otherwise sheet() could still find
        // the old one.
        ASSERT_TRUE(waitFor([&] { return a->done; }));

        configure(true, kKey, 1);
        auto b = openSheet(QStringLiteral("关于本周五前提交《数据结构》实验报告的通知：请各位同学于周五 18:00 前提交到教学平台。"));
        ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
        render(QStringLiteral("sheet-text"), dark);
        ModalKit::instance()->closeTop();
        ASSERT_TRUE(waitFor([&] { return b->done; }));

        auto c = openSheet(QString(), three);
        ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
        render(QStringLiteral("sheet-three-pictures"), dark);
        ModalKit::instance()->closeTop();
        ASSERT_TRUE(waitFor([&] { return c->done; }));

        auto d = openSheet();
        ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
        tapNamed(QStringLiteral("aiComposeStart"));
        ASSERT_TRUE(waitFor([&] { return sheet()->hasError(); }));
        render(QStringLiteral("sheet-error"), dark);
        ModalKit::instance()->closeTop();
        ASSERT_TRUE(waitFor([&] { return d->done; }));

        ScriptedReply slow = FakeChatService::completion(QStringLiteral(R"({"summary": "x", "endTime": "2026-03-06T18:00:00"})"));
        // Far longer than the render takes, so the picture shows the busy state. The sheet is then
        // closed without waiting for the reply.
        slow.delay = 2000ms;
        fake.enqueueChat(slow);
        auto e = openSheet(QStringLiteral("周五交报告"));
        ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->loaded(); }));
        tapNamed(QStringLiteral("aiComposeStart"));
        ASSERT_TRUE(waitFor([&] { return sheet()->busy(); }));
        render(QStringLiteral("sheet-busy"), dark);
        ModalKit::instance()->closeTop();
        ASSERT_TRUE(waitFor([&] { return e->done; }));
    }
}

}  // namespace

}  // namespace ai_test
