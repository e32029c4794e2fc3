// The LAN sync page over a real root navigator, a scratch profile and the LAN server of this
// process on 127.0.0.1, against a peer in another process (lan_test_host): opening while
// hosting, no private address, a wrong code, pairing with its first two-way sync, the paired
// tiles, the conflicts tile and its count after the conflicts page, a failure inside a sync, the
// copy taps; renders of the steps in light and dark (<build>/screens/sync/), the hosting one's
// QR code read back with zbarimg.
#include "../common/test_time_scale.h"
#include "lan_fixture.h"
#include "lan_host.h"

#include "boot/ui_setup.h"
#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/system_colors.h"
#include "design/tap_window.h"
#include "mod/backup/data_bundle.h"
#include "mod/backup/lan_sync_conflict_store.h"
#include "page/option/option_hooks.h"
#include "page/sync/lan_sync_page_state.h"
#include "utils/clock.h"
#include "utils/json.h"

#include "root_navigator_window.h"
#include "screen_render.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The machine has no private address: the server finds nothing to show.
class NoLanNetwork final : public LanNetwork {
public:
    std::optional<QString> lanAddress(Families) const override { return std::nullopt; }
    QHostAddress listenAddress() const override { return QHostAddress(QHostAddress::LocalHost); }
    QList<quint16> ports() const override { return {0}; }
};

struct Alert {
    QString title;
    QString message;
};

LanSyncConflict conflictRecord(const QString& uid)
{
    LanSyncConflict r;
    r.uid = uid;
    r.title = QStringLiteral("实验报告 ") + uid;
    r.fields = {ConflictField{QStringLiteral("标题"), QStringLiteral("实验报告"), r.title}};
    r.detectedAt = DateTime::local(2026, 5, 6, 14, 3);
    r.local = std::make_shared<const Json>(Json::object());
    r.remote = std::make_shared<const Json>(Json::object());
    return r;
}

// What zbarimg reads from the picture (raw, without the final line break), or none.
std::optional<QString> readQrCode(const QImage& image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(path, "PNG")) {
        return std::nullopt;
    }
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("--nodbus"), path});
    if (!zbar.waitForFinished(stateWaitMs()) || zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0) {
        return std::nullopt;
    }
    QString text = QString::fromUtf8(zbar.readAllStandardOutput());
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

class LanSyncPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DesignKit::instance()->setAnimationsEnabled(false);
        server().resetForTests();
        client().resetForTests();
        LanNetwork::install(&network);
        UiSetup::prepare(engine);
        const QString shown = showRootNavigator(engine, QSize(420, 900), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
    void TearDown() override
    {
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        settle();
        root.reset();
        window.reset();
        SystemColors::instance()->setDark(false);
        client().resetForTests();
        server().resetForTests();
        LanNetwork::install(nullptr);
    }

    static LanSyncServer& server() { return LanSyncServer::instance(); }
    static LanSyncClient& client() { return LanSyncClient::instance(); }
    static bool waitFor(const std::function<bool()>& condition) { return waitForState(condition); }
    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }

    // Pushes the page as the settings row does and waits for its opening to finish.
    void openPage()
    {
        ASSERT_TRUE(OptionHooks::instance()->lanSyncPage);
        OptionHooks::instance()->lanSyncPage();
        ASSERT_TRUE(waitFor([] {
            QQuickItem* top = Navigator::instance()->currentItem();
            return top && top->objectName() == QLatin1String("lanSyncPage");
        }));
        page = Navigator::instance()->currentItem();
        settle();
    }
    void closePage()
    {
        Navigator::instance()->pop();
        settle();
        page = nullptr;
    }
    LanSyncPageState* pageState() const { return qvariant_cast<LanSyncPageState*>(page->property("pageState")); }
    QString step() const { return pageState()->stepName(); }

    QQuickItem* item(const QString& name) const { return findItem(page, name); }
    bool shows(const QString& name) const
    {
        QQuickItem* found = item(name);
        if (!found) {
            return false;
        }
        for (QQuickItem* i = found; i && i != page; i = i->parentItem()) {
            if (!i->isVisible()) {
                return false;
            }
        }
        return true;
    }
    QString textOf(const QString& name, const QString& part = QString()) const
    {
        QQuickItem* found = item(name);
        if (found && !part.isEmpty()) {
            found = findItem(found, part);
        }
        return found ? found->property("text").toString() : QString();
    }
    void tap(QQuickItem* target)
    {
        ASSERT_TRUE(target);
        // Where the item is once the layouts the last step changed have been laid out.
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window.get()));
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        // The cards run their action at the end of their press window (125 ms after the press
        // on a quiet machine, later on a busy one).
        EXPECT_TRUE(waitFor([this] { return !aPressWindowRuns(window->contentItem()); }));
    }
    static bool aPressWindowRuns(QQuickItem* item)
    {
        for (const TapWindow* w : item->findChildren<TapWindow*>(Qt::FindDirectChildrenOnly)) {
            if (w->pressing()) {
                return true;
            }
        }
        const QList<QQuickItem*> children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(), [](QQuickItem* child) { return aPressWindowRuns(child); });
    }
    void tapNamed(const QString& name)
    {
        ASSERT_TRUE(shows(name)) << name.toStdString();
        tap(item(name));
    }
    void tapSwitch()
    {
        QQuickItem* button = findItem(window->contentItem(), QStringLiteral("switchButton"));
        ASSERT_TRUE(button && button->isVisible());
        tap(button);
    }
    void fill(const QString& address, const QString& code)
    {
        page->property("addressField").value<QQuickItem*>()->setProperty("text", address);
        page->property("codeField").value<QQuickItem*>()->setProperty("text", code);
    }

    // Types the address and the code into their fields as the student does, key by key.
    void typeIn(const QString& address, const QString& code)
    {
        for (const auto& [name, text] : {std::pair{"addressField", address}, std::pair{"codeField", code}}) {
            auto* field = page->property(name).value<QQuickItem*>();
            ASSERT_TRUE(field);
            field->setProperty("text", QString());
            field->forceActiveFocus();
            for (const QChar c : text) {
                QTest::keyClick(window.get(), c.toLatin1());
            }
            ASSERT_EQ(field->property("text").toString(), text);
        }
    }
    // Whether leaving the page would ask about what was typed into its fields.
    bool typedHeld() const { return page->property("typed").value<QObject*>()->property("unsaved").toBool(); }

    static QObject* topModal() { return ModalKit::instance()->topModal(); }
    // The alert on top once one shows, closed with its "好".
    Alert takeAlert()
    {
        Alert out;
        if (!waitFor([] { return topModal() != nullptr; })) {
            ADD_FAILURE() << "no alert";
            return out;
        }
        QObject* modal = topModal();
        out.title = modal->property("title").toString();
        out.message = modal->property("message").toString();
        const QStringList actions = modal->property("actions").toStringList();
        EXPECT_EQ(actions, QStringList{QStringLiteral("好")});
        QQuickItem* content = modal->property("contentItem").value<QQuickItem*>();
        QQuickItem* ok = findItem(content, QStringLiteral("alertAction0"));
        if (ok) {
            tap(ok);
        }
        EXPECT_TRUE(waitFor([] { return topModal() == nullptr; }));
        return out;
    }
    bool noAlert() { return topModal() == nullptr; }

    void pairByPage(LanHost& host)
    {
        tapNamed(QStringLiteral("connectEntry"));
        ASSERT_EQ(step(), QStringLiteral("connecting"));
        fill(host.url, host.code);
        tapNamed(QStringLiteral("connectTile"));
        ASSERT_TRUE(waitFor([this] { return topModal() != nullptr && !pageState()->busy(); }));
    }

    void savePng(const QString& name, bool dark, const QImage& image)
    {
        const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("sync")));
        QDir().mkpath(dir.path());
        const QString path = dir.filePath(QStringLiteral("lan-%1-%2.png").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }

    LanProfile profile;
    LoopbackNetwork network;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    QQuickItem* page = nullptr;
};

TEST_F(LanSyncPageTest, OpeningWhileHostingShowsTheAddressAndCodeAndCopiesThem)
{
    runSync(server().start());
    ASSERT_TRUE(server().isRunning());
    const QString url = *server().url();
    const QString code = server().pairingCode();
    ASSERT_EQ(code.size(), 6);

    openPage();
    EXPECT_EQ(step(), QStringLiteral("hosting"));
    EXPECT_EQ(textOf(QStringLiteral("hostingHeader"), QStringLiteral("statusTitle")), QStringLiteral("正在等待连接"));
    EXPECT_EQ(textOf(QStringLiteral("hostingHeader"), QStringLiteral("statusLine")),
              QStringLiteral("在另一台设备上点「连接设备」，把下面的地址与配对码填进去"));
    EXPECT_TRUE(shows(QStringLiteral("addressCard")));
    EXPECT_EQ(textOf(QStringLiteral("urlText")), url);
    EXPECT_EQ(textOf(QStringLiteral("urlQrCode")), url);
    EXPECT_EQ(textOf(QStringLiteral("pairingCodeText")), code);
    EXPECT_TRUE(shows(QStringLiteral("stopHostingTile")));
    EXPECT_FALSE(shows(QStringLiteral("lastSyncTile"))) << "the server has merged nothing yet";
    EXPECT_FALSE(shows(QStringLiteral("chooseStep")));

    // Tapping the large code copies it; the small button copies the address.
    QGuiApplication::clipboard()->clear();
    tapNamed(QStringLiteral("pairingCodeText"));
    Alert copied = takeAlert();
    EXPECT_EQ(copied.title, QStringLiteral("已复制"));
    EXPECT_EQ(copied.message, code);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    tapNamed(QStringLiteral("copyAddressButton"));
    copied = takeAlert();
    EXPECT_EQ(copied.title, QStringLiteral("已复制"));
    EXPECT_EQ(copied.message, url);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url);

    // Once a peer has posted a bundle, the tile "最近一次同步" tells when and what it merged.
    ManualClock clock(DateTime::local(2026, 3, 5, 8, 7, 9));
    Clock::install(&clock);
    ASSERT_TRUE(runSync(client().pair(url, code)));
    client().stopAutoSync();
    profile.setTasks({taskNamed(QStringLiteral("posted"))});
    ASSERT_TRUE(runSync(client().push()));
    Clock::install(nullptr);
    ASSERT_TRUE(waitFor([this] { return shows(QStringLiteral("lastSyncTile")); }));
    EXPECT_FALSE(server().lastSummary().isEmpty());
    EXPECT_EQ(textOf(QStringLiteral("lastSyncTile"), QStringLiteral("tileTitle")), QStringLiteral("最近一次同步"));
    EXPECT_EQ(textOf(QStringLiteral("lastSyncTile"), QStringLiteral("tileLine")),
              server().lastSummary() + QStringLiteral(" · 2026-03-05 08:07"));

    // "切换" leaves the server waiting, and the next opening starts at "hosting" again.
    tapSwitch();
    EXPECT_EQ(step(), QStringLiteral("choose"));
    EXPECT_TRUE(server().isRunning());
    closePage();
    openPage();
    EXPECT_EQ(step(), QStringLiteral("hosting"));

    // "停止等待" stops it and goes back to "choose".
    tapNamed(QStringLiteral("stopHostingTile"));
    ASSERT_TRUE(waitFor([this] { return step() == QLatin1String("choose"); }));
    EXPECT_FALSE(server().isRunning());
    EXPECT_FALSE(pageState()->busy());
    EXPECT_TRUE(noAlert());
}

TEST_F(LanSyncPageTest, HostingFromTheEntryCardAndWithoutAPrivateAddress)
{
    openPage();
    EXPECT_EQ(step(), QStringLiteral("choose"));
    EXPECT_FALSE(shows(QStringLiteral("conflictsTile")));
    EXPECT_FALSE(shows(QStringLiteral("pairedCaption")));
    EXPECT_FALSE(findItem(window->contentItem(), QStringLiteral("switchButton")));

    tapNamed(QStringLiteral("hostEntry"));
    ASSERT_TRUE(waitFor([this] { return step() == QLatin1String("hosting"); }));
    EXPECT_TRUE(server().isRunning());
    EXPECT_EQ(textOf(QStringLiteral("pairingCodeText")), server().pairingCode());
    EXPECT_TRUE(noAlert());

    // Wrong codes from many hosts leave the code the page shows as it is: the owner types that.
    const QString first = server().pairingCode();
    const QByteArray wrong = first == QLatin1String("100000") ? R"({"code":"100001"})" : R"({"code":"100000"})";
    server().setPairingPause(std::chrono::milliseconds(0));
    for (int i = 0; i < 40; ++i) {
        LanHttpParser guess;
        guess.feed("POST /pair HTTP/1.1\r\nContent-Length: " + QByteArray::number(wrong.size()) + "\r\n\r\n" + wrong);
        guess.readBody();
        EXPECT_EQ(runSync(server()._handle(guess.takeRequest(), QHostAddress(QStringLiteral("10.0.%1.1").arg(i / 4)))).status, 403);
    }
    EXPECT_EQ(server().pairingCode(), first);
    EXPECT_EQ(textOf(QStringLiteral("pairingCodeText")), first);
    server().setPairingPause(LanSyncServer::kPairingPause);
    runSync(server().stop());

    NoLanNetwork none;
    LanNetwork::install(&none);
    tapSwitch();
    tapNamed(QStringLiteral("hostEntry"));
    const Alert alert = takeAlert();
    EXPECT_EQ(alert.title, QStringLiteral("打不开"));
    EXPECT_EQ(alert.message, QStringLiteral("没有找到局域网地址，请先连接 Wi-Fi"));
    EXPECT_EQ(step(), QStringLiteral("hosting"));
    EXPECT_FALSE(pageState()->busy());
    EXPECT_EQ(textOf(QStringLiteral("hostingHeader"), QStringLiteral("statusTitle")), QStringLiteral("没有开起来"));
    EXPECT_EQ(textOf(QStringLiteral("hostingHeader"), QStringLiteral("statusLine")),
              QStringLiteral("没有找到局域网地址，请先连接 Wi-Fi"));
    EXPECT_FALSE(shows(QStringLiteral("addressCard")));
    EXPECT_FALSE(shows(QStringLiteral("pairingCodeText")));
    EXPECT_FALSE(shows(QStringLiteral("stopHostingTile")));
    EXPECT_FALSE(shows(QStringLiteral("lastSyncTile")));
    LanNetwork::install(&network);
}

TEST_F(LanSyncPageTest, AWrongCodeCannotConnect)
{
    LanHost host{QStringLiteral(MIRAVET_LAN_TEST_HOST)};
    ASSERT_FALSE(host.url.isEmpty());
    openPage();
    tapNamed(QStringLiteral("connectEntry"));
    EXPECT_EQ(step(), QStringLiteral("connecting"));
    EXPECT_EQ(textOf(QStringLiteral("connectingHeader"), QStringLiteral("statusTitle")), QStringLiteral("连接另一台设备"));
    EXPECT_EQ(page->property("addressField").value<QQuickItem*>()->property("placeholderText").toString(),
              QStringLiteral("例如 192.168.1.5:8686"));
    EXPECT_FALSE(shows(QStringLiteral("clientErrorText")));

    typeIn(host.url, host.code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    EXPECT_TRUE(typedHeld());
    tapNamed(QStringLiteral("connectTile"));
    const Alert alert = takeAlert();
    EXPECT_TRUE(typedHeld()) << "a code the peer refused is still the student's to correct";
    EXPECT_EQ(alert.title, QStringLiteral("连不上"));
    EXPECT_EQ(alert.message, QStringLiteral("对方只允许局域网访问（或者配对码过期了）"));
    EXPECT_FALSE(client().isPaired());
    EXPECT_FALSE(pageState()->busy());
    EXPECT_EQ(step(), QStringLiteral("connecting"));
    EXPECT_TRUE(shows(QStringLiteral("clientErrorText")));
    EXPECT_EQ(textOf(QStringLiteral("clientErrorText")), QStringLiteral("对方只允许局域网访问（或者配对码过期了）"));
    EXPECT_EQ(textOf(QStringLiteral("connectTile"), QStringLiteral("tileTitle")), QStringLiteral("连接"));
}

TEST_F(LanSyncPageTest, PairingSyncsBothWaysThenThePairedTiles)
{
    LanHost host{QStringLiteral(MIRAVET_LAN_TEST_HOST)};
    ASSERT_FALSE(host.url.isEmpty());
    // The peer holds one task, this device another.
    {
        DataBundle bundle;
        bundle.deviceId = QStringLiteral("third-device");
        bundle.tasks = {taskNamed(QStringLiteral("theirs"))};
        ScratchDir scratch;
        const QString path = LanProfile::writeFile(scratch.path() + QStringLiteral("/give.json"), bundle.encode());
        host.command(QStringLiteral("merge ") + path, QStringLiteral("merged"));
    }
    profile.setTasks({taskNamed(QStringLiteral("mine"))});

    openPage();
    tapNamed(QStringLiteral("connectEntry"));
    typeIn(host.url, host.code);
    EXPECT_TRUE(typedHeld());
    // What the tile said at every redraw while it ran.
    QStringList titles;
    const QMetaObject::Connection watching = QObject::connect(pageState(), &LanSyncPageState::changed, page, [this, &titles] {
        titles << textOf(QStringLiteral("connectTile"), QStringLiteral("tileTitle"));
    });
    tapNamed(QStringLiteral("connectTile"));
    const Alert alert = takeAlert();
    QObject::disconnect(watching);
    EXPECT_TRUE(titles.contains(QStringLiteral("连接中…"))) << titles.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(alert.title, QStringLiteral("同步完成"));
    EXPECT_FALSE(alert.message.isEmpty());
    EXPECT_EQ(alert.message, client().summary()) << "the pull's merge summary";
    EXPECT_FALSE(typedHeld()) << "the peer took the address and the code: nothing is left to ask about";
    client().stopAutoSync();
    EXPECT_FALSE(pageState()->busy());
    EXPECT_TRUE(client().isPaired());
    EXPECT_EQ(step(), QStringLiteral("connecting")) << "the step stays";
    QStringList here;
    for (const Task& t : profile.list.items()) {
        here << t.uid;
    }
    here.sort();
    EXPECT_EQ(here, (QStringList{QStringLiteral("mine"), QStringLiteral("theirs")}));
    QStringList there = host.tasks();
    there.sort();
    EXPECT_EQ(there, (QStringList{QStringLiteral("mine"), QStringLiteral("theirs")}));

    // The paired caption and tiles are on "choose".
    tapSwitch();
    EXPECT_EQ(textOf(QStringLiteral("pairedCaption")), QStringLiteral("已连接 · ") + host.url);
    for (const char* tile : {"syncTile", "autoSyncTile", "forgetTile"}) {
        EXPECT_TRUE(shows(QString::fromLatin1(tile))) << tile;
    }
    EXPECT_EQ(textOf(QStringLiteral("autoSyncTile"), QStringLiteral("tileLine")),
              QStringLiteral("本机一有改动（新增/修改待办）就自动推给对方，并每分钟拉一次"));

    // "双向同步" by hand.
    tapNamed(QStringLiteral("syncTile"));
    const Alert again = takeAlert();
    EXPECT_EQ(again.title, QStringLiteral("同步完成"));
    EXPECT_EQ(again.message, client().summary());

    tapNamed(QStringLiteral("autoSyncTile"));
    EXPECT_FALSE(client().autoSync());
    EXPECT_EQ(textOf(QStringLiteral("autoSyncTile"), QStringLiteral("tileLine")),
              QStringLiteral("已关闭：只能手动点上面的「双向同步」"));

    // "断开连接" takes the caption and the tiles away at once; the address field keeps its text.
    tapNamed(QStringLiteral("forgetTile"));
    EXPECT_FALSE(client().isPaired());
    for (const char* gone : {"pairedCaption", "syncTile", "autoSyncTile", "forgetTile"}) {
        EXPECT_FALSE(shows(QString::fromLatin1(gone))) << gone;
    }
    tapNamed(QStringLiteral("connectEntry"));
    EXPECT_EQ(page->property("addressField").value<QQuickItem*>()->property("text").toString(), host.url);
    EXPECT_TRUE(noAlert());
}

TEST_F(LanSyncPageTest, AFailureInsideASyncClearsBusyAndSaysSo)
{
    LanHost host{QStringLiteral(MIRAVET_LAN_TEST_HOST)};
    ASSERT_TRUE(runSync(client().pair(host.url, host.code)));
    client().stopAutoSync();
    openPage();
    ASSERT_TRUE(shows(QStringLiteral("syncTile")));

    // Without the live task list the bundle cannot be built: the call throws instead of answering.
    ASSERT_TRUE(Locator::remove<TaskList>(SharedTags::taskList));
    tapNamed(QStringLiteral("syncTile"));
    const Alert alert = takeAlert();
    Locator::put(std::shared_ptr<TaskList>(&profile.list, [](TaskList*) {}), SharedTags::taskList);
    EXPECT_EQ(alert.title, QStringLiteral("同步失败"));
    // The program's own sentence; what failed is in the diagnostic log.
    EXPECT_EQ(alert.message, QStringLiteral("出了意外的问题，详情已记在诊断日志里"));
    EXPECT_FALSE(pageState()->busy());
    EXPECT_FALSE(client().busy());

    // The page works on: the next sync goes through.
    tapNamed(QStringLiteral("syncTile"));
    EXPECT_EQ(takeAlert().title, QStringLiteral("同步完成"));
}

TEST_F(LanSyncPageTest, ASyncWhoseFilesDidNotAllComeSaysSo)
{
    LanHost host{QStringLiteral(MIRAVET_LAN_TEST_HOST)};
    ASSERT_FALSE(host.url.isEmpty());
    // The peer's records name a file the peer does not hold and one of a third computer's
    // folder (which the peer refuses): the records come, the files cannot.
    {
        Task t = taskNamed(QStringLiteral("theirs"));
        t.attachments = {TaskAttachment::make(QStringLiteral("gone.txt"), host.folder + QStringLiteral("/9_gone.txt"), 4)};
        Task elsewhere = taskNamed(QStringLiteral("a third computer's"));
        elsewhere.attachments = {TaskAttachment::make(QStringLiteral("far.txt"), QStringLiteral("/home/someone/far/7_far.txt"), 4)};
        DataBundle bundle;
        bundle.deviceId = QStringLiteral("third-device");
        bundle.tasks = {t, elsewhere};
        ScratchDir scratch;
        const QString path = LanProfile::writeFile(scratch.path() + QStringLiteral("/give.json"), bundle.encode());
        host.command(QStringLiteral("merge ") + path, QStringLiteral("merged"));
    }
    ASSERT_TRUE(runSync(client().pair(host.url, host.code)));
    client().stopAutoSync();
    openPage();
    tapNamed(QStringLiteral("syncTile"));
    const Alert alert = takeAlert();
    EXPECT_EQ(alert.title, QStringLiteral("附件没传完"));
    EXPECT_TRUE(alert.message.endsWith(QStringLiteral("2 个附件这次没传成，下次再试"))) << alert.message.toStdString();
    // The sync went through: what the peer said of each file is for the log, and the page shows
    // no error beside the result.
    EXPECT_EQ(client().error(), std::nullopt);
    EXPECT_FALSE(shows(QStringLiteral("clientErrorText")));
}

TEST_F(LanSyncPageTest, TheConflictsTileCountsTheRecordsAndFollowsTheConflictsPage)
{
    openPage();
    EXPECT_FALSE(shows(QStringLiteral("conflictsTile")));
    closePage();

    runSync(LanSyncConflictStore::save({conflictRecord(QStringLiteral("a")), conflictRecord(QStringLiteral("b")),
                                        conflictRecord(QStringLiteral("c"))}));
    openPage();
    ASSERT_TRUE(shows(QStringLiteral("conflictsTile")));
    EXPECT_EQ(textOf(QStringLiteral("conflictsTile"), QStringLiteral("tileTitle")), QStringLiteral("处理冲突（3 条）"));
    EXPECT_EQ(textOf(QStringLiteral("conflictsTile"), QStringLiteral("tileLine")),
              QStringLiteral("两边都改过的待办，逐字段选一下保留哪边"));

    tapNamed(QStringLiteral("conflictsTile"));
    ASSERT_TRUE(waitFor([] {
        QQuickItem* top = Navigator::instance()->currentItem();
        return top && top->objectName() == QLatin1String("lanConflictsPage");
    }));
    // Settled on the conflicts page (its tasks are gone, so the records just go).
    runSync(LanSyncConflictStore::save({conflictRecord(QStringLiteral("c"))}));
    Navigator::instance()->pop();
    ASSERT_TRUE(waitFor([this] { return Navigator::instance()->currentItem() == page; }));
    EXPECT_EQ(textOf(QStringLiteral("conflictsTile"), QStringLiteral("tileTitle")), QStringLiteral("处理冲突（1 条）"));

    runSync(LanSyncConflictStore::save({}));
    tapNamed(QStringLiteral("conflictsTile"));
    ASSERT_TRUE(waitFor([] { return Navigator::instance()->depth() == 3; }));
    Navigator::instance()->pop();
    ASSERT_TRUE(waitFor([this] { return Navigator::instance()->currentItem() == page; }));
    EXPECT_FALSE(shows(QStringLiteral("conflictsTile")));
}

TEST_F(LanSyncPageTest, Renders)
{
    // Each face sends a wrong code; the second need not wait out the first one's pause.
    LanHost host{QStringLiteral(MIRAVET_LAN_TEST_HOST), {QStringLiteral("--pairing-pause"), QStringLiteral("0")}};
    ASSERT_TRUE(runSync(client().pair(host.url, host.code)));
    client().stopAutoSync();
    runSync(LanSyncConflictStore::save({conflictRecord(QStringLiteral("a")), conflictRecord(QStringLiteral("b"))}));
    runSync(server().start());
    const QString url = *server().url();

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        SystemColors::instance()->setDark(dark);
        openPage();

        // hosting, with its QR code read back.
        ASSERT_EQ(step(), QStringLiteral("hosting"));
        settle();
        const QImage hosting = window->grabWindow();
        savePng(QStringLiteral("hosting"), dark, hosting);
        EXPECT_EQ(readQrCode(hosting), url);

        // choose, paired, with the conflicts tile.
        tapSwitch();
        ASSERT_TRUE(shows(QStringLiteral("conflictsTile")));
        ASSERT_TRUE(shows(QStringLiteral("syncTile")));
        settle();
        savePng(QStringLiteral("choose-paired"), dark, window->grabWindow());

        // connecting, after a refused code.
        tapNamed(QStringLiteral("connectEntry"));
        fill(host.url, host.code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
        tapNamed(QStringLiteral("connectTile"));
        EXPECT_EQ(takeAlert().title, QStringLiteral("连不上"));
        ASSERT_TRUE(shows(QStringLiteral("clientErrorText")));
        settle();
        savePng(QStringLiteral("connecting-error"), dark, window->grabWindow());

        // The refused pairing left the earlier one in place.
        ASSERT_TRUE(client().isPaired());
        closePage();
    }
}

}  // namespace
