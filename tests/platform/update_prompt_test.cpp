#include "boot/ui_setup.h"
#include "database/db_test_env.h"
#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/modal_request.h"
#include "design/navigator.h"
#include "fake_releases.h"
#include "http/http_client.h"
#include "http/kvu_hosts.h"
#include "model/shared_values.h"
#include "platform/update_check_hook.h"
#include "platform/update_prompt.h"
#include "screen_render.h"
#include "test_server.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include "root_navigator_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using namespace FakeReleases;

ScriptedReply release(const std::string& tag, const std::string& body = "## 新功能 \n- 修复若干问题")
{
    Json j = Json::object();
    j["tag_name"] = tag;
    j["body"] = body;
    return ScriptedReply::json(QByteArray::fromStdString(j.dump()));
}

QCoro::Task<bool> recordOpen(QList<QUrl>* opened, QUrl url)
{
    opened->append(url);
    co_return true;
}

QCoro::Task<void> runAndMark(bool* done)
{
    co_await UpdateCheckHook::runOnStart();
    *done = true;
}

// The start-up check over a real root navigator: releases come from the scripted HTTPS server,
// the record from the shared "fuse" value and the store on real files, and the dialog is the
// program's own.
class UpdatePromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DesignKit::instance()->setAnimationsEnabled(false);
        ASSERT_TRUE(server.start());
        server.mapHostsIntoClients();
        hosts.emplace();
        Clock::install(&clock);

        run.start();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        holder = Locator::put(std::make_unique<FuseHolder>(Fuse()), SharedTags::fuse);
        UpdateCheckHook::Options options;
        options.delay = std::chrono::milliseconds(0);
        UpdateCheckHook::setOptions(options);
        UpdatePrompt::setUrlOpener([this](QUrl url) { return recordOpen(&opened, url); });
        UpdatePrompt::setQuitter([this] { ++quits; });

        UiSetup::prepare(engine);
        const QString shown = showRootNavigator(engine, QSize(800, 600), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
        ASSERT_TRUE(Navigator::instance()->hasStack());
    }
    void TearDown() override
    {
        if (QObject* modal = ModalKit::instance()->topModal()) {
            if (auto* request = modal->property("request").value<ModalRequest*>()) {
                request->complete();
            }
        }
        // A check that was started ends once its dialog is answered.
        if (running) {
            EXPECT_TRUE(waitForState([this] { return done; }));
        }
        root.reset();
        window.reset();
        UpdatePrompt::setUrlOpener({});
        UpdatePrompt::setQuitter({});
        UpdateCheckHook::setOptions({});
        Locator::remove<FuseHolder>(SharedTags::fuse);
        Locator::remove<DatabaseHelper>(SharedTags::db);
        Clock::install(nullptr);
        hosts.reset();
    }

    void script(std::optional<ScriptedReply> s1, std::optional<ScriptedReply> s2 = {},
                std::optional<ScriptedReply> s3 = {}, std::optional<ScriptedReply> s4 = {})
    {
        FakeReleases::script(server, std::move(s1), std::move(s2), std::move(s3), std::move(s4));
    }

    // Starts the check and waits until the dialog is up (or the check is over).
    QObject* startAndWaitForDialog()
    {
        changes = std::make_unique<QSignalSpy>(holder, &HolderBase::changed);
        running.emplace(runAndMark(&done));
        (void)waitForState([this] { return done || ModalKit::instance()->topModal(); });
        return ModalKit::instance()->topModal();
    }
    QQuickItem* part(QObject* popup, const char* name) const
    {
        return findItem(popup->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name));
    }
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    TestServer server{FakeReleases::hosts()};
    ManualClock clock{DateTime::local(2026, 12, 14, 12, 0)};
    std::optional<FakeReleases::HostsOverride> hosts;
    DbRun run;
    FuseHolder* holder = nullptr;
    QList<QUrl> opened;
    int quits = 0;
    bool done = false;
    std::optional<QCoro::Task<void>> running;
    std::unique_ptr<QSignalSpy> changes;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

// A minor release: the dismissable dialog with the release's first line; "去下载" opens the
// project's page and closes the dialog. The shared record knows the new version and the store
// remembers the tag.
TEST_F(UpdatePromptTest, MinorReleaseOffersTheDownloadAndCloses)
{
    script(release("v1.5.1"));
    QObject* popup = startAndWaitForDialog();
    ASSERT_TRUE(popup);
    EXPECT_EQ(part(popup, "updateTitle")->property("text").toString(), QStringLiteral("更新可用"));
    EXPECT_EQ(part(popup, "updateMessage")->property("text").toString(), QStringLiteral("有新版本可用：v1.5.1\n新功能"));
    EXPECT_TRUE(holder->value().hasNewVersion);
    EXPECT_GE(changes->count(), 1);
    EXPECT_EQ(run.db->getFuse().lastPromptedTag, QStringLiteral("v1.5.1"));

    click(part(popup, "downloadAction"));
    EXPECT_TRUE(waitForState([this] { return done; }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://web.releases.test/mira/app/releases/latest"))});
    EXPECT_EQ(ModalKit::instance()->topModal(), nullptr);
    EXPECT_EQ(quits, 0);
}

// "忽略" closes without opening anything; the same tag is not offered again the next day.
TEST_F(UpdatePromptTest, IgnoredTagIsNotOfferedAgain)
{
    script(release("v1.5.1"));
    QObject* popup = startAndWaitForDialog();
    ASSERT_TRUE(popup);
    click(part(popup, "ignoreAction"));
    EXPECT_TRUE(waitForState([this] { return done; }));
    EXPECT_TRUE(opened.isEmpty());

    clock.advance(std::chrono::hours(25));
    done = false;
    script(release("v1.5.1"));
    EXPECT_EQ(startAndWaitForDialog(), nullptr);
    EXPECT_TRUE(done);
    EXPECT_TRUE(holder->value().hasNewVersion);
}

// A major release from the project's own source: the forced dialog. A tap outside and "去下载"
// leave it open (the page is opened each time); "退出" asks the program to end.
TEST_F(UpdatePromptTest, MajorReleaseIsForcedAndStays)
{
    script(release("v2.0.0"));
    QObject* popup = startAndWaitForDialog();
    ASSERT_TRUE(popup);
    EXPECT_EQ(part(popup, "updateTitle")->property("text").toString(), QStringLiteral("需要更新后才能继续使用"));
    EXPECT_EQ(part(popup, "updateMessage")->property("text").toString(),
              QStringLiteral("当前版本 1.5.0-miravet.1 已经太旧，请更新到 v2.0.0。\n\n新功能"));
    EXPECT_EQ(part(popup, "ignoreAction"), nullptr);

    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(10, 10));
    click(part(popup, "downloadAction"));
    ASSERT_TRUE(runPostedAndAFrame(window.get()));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(ModalKit::instance()->topModal(), popup);
    EXPECT_FALSE(done);
    click(part(popup, "quitAction"));
    EXPECT_EQ(quits, 1);
    // A forced release is offered at every check: no tag is remembered for it.
    EXPECT_EQ(run.db->getFuse().lastPromptedTag, std::nullopt);
}

// A major release seen only through the proxy is offered, but can be dismissed, and its
// download page is the project's own.
TEST_F(UpdatePromptTest, MajorReleaseFromTheProxyIsDismissable)
{
    script(release("v1.5.0"), release("v1.5.0"), release("v2.0.0"));
    QObject* popup = startAndWaitForDialog();
    ASSERT_TRUE(popup);
    EXPECT_EQ(part(popup, "updateTitle")->property("text").toString(), QStringLiteral("更新可用"));
    click(part(popup, "downloadAction"));
    EXPECT_TRUE(waitForState([this] { return done; }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://web.releases.test/mira/app/releases/latest"))});
}

// Checked within the last day: no request, no dialog, observers still told the check is over.
TEST_F(UpdatePromptTest, RecentCheckAsksNothing)
{
    holder->value().lastUpdateTime = clock.current().addSeconds(-23 * 3600);
    EXPECT_EQ(startAndWaitForDialog(), nullptr);
    EXPECT_TRUE(done);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(changes->count(), 1);
}

// Both dialogs rendered for review: <build>/screens/platform/update_prompt_*.png.
TEST(UpdatePromptRender, BothDialogs)
{
    for (const char* kind : {"dismissable", "forced"}) {
        for (const bool dark : {false, true}) {
            ScreenRenderOptions options;
            options.size = QSize(800, 600);
            options.dark = dark;
            // The dialog opens once the page is in its window.
            options.ready = [](QQuickItem* root) { return popupOpenBelow(root); };
            const QString name = QStringLiteral("update_prompt_%1-%2").arg(QLatin1String(kind), dark ? "dark" : "light");
            QString error;
            const QImage image = renderScreenToPng(
                QUrl::fromLocalFile(QStringLiteral(MIRAVET_PLATFORM_RENDER_DIR "/update_prompt_") + QLatin1String(kind)
                                    + QStringLiteral(".qml")),
                screenshotDir() + QStringLiteral("/platform/") + name + QStringLiteral(".png"), options, &error);
            ASSERT_FALSE(image.isNull()) << name.toStdString() << ": " << error.toStdString();
            std::set<QRgb> colours;
            for (int y = 0; y < image.height() && colours.size() < 20; y += 5) {
                for (int x = 0; x < image.width() && colours.size() < 20; x += 5) {
                    colours.insert(image.pixel(x, y));
                }
            }
            EXPECT_GE(colours.size(), 5u) << name.toStdString();
        }
    }
}

}  // namespace
