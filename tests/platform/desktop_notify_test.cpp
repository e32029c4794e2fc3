#include "../common/test_time_scale.h"
#include "fake_notification_log.h"
#include "private_bus.h"

#include "alert_player.h"
#include "audio_channel.h"
#include "freedesktop_notifier.h"
#include "notifications_channel.h"

#include "database/db_test_env.h"
#include "engine/channel_registry.h"
#include "model/shared_values.h"
#include "platform/desktop_alert_sound_store.h"
#include "platform/desktop_notify.h"
#include "services/diagnostic_log_service.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

const QString kNotificationsBusName = QStringLiteral("org.freedesktop.Notifications");

// The log lines of one module written since the test began, message part only.
QStringList loggedMessages()
{
    DiagnosticLogService::instance().flush();
    QStringList messages;
    for (const QString& line : DiagnosticLogService::instance().currentText().split(QLatin1Char('\n'))) {
        if (!line.contains(QStringLiteral("module=桌面通知"))) {
            continue;
        }
        const int at = line.indexOf(QStringLiteral("message="));
        messages.append(at < 0 ? line : line.mid(at + 8).section(QStringLiteral(" | "), 0, 0));
    }
    return messages;
}

bool logged(const QString& message)
{
    return loggedMessages().contains(message);
}

// Stands in for the audio plug-in: plays the files named in `playable`, refuses the others as
// undecodable, and remembers what it was asked to play.
struct ScriptedAudio {
    QStringList playable;
    std::optional<QString> failAllWith;  // a machine without sound
    QStringList asked;

    QCoro::Task<ChannelResult> answer(QString method, QVariant arguments)
    {
        const QString path = arguments.toMap().value(QStringLiteral("path")).toString();
        if (method == QLatin1String("play")) {
            asked.append(QFileInfo(path).fileName());
        }
        if (failAllWith) {
            co_return ChannelResult::failure(QStringLiteral("no_output"), *failAllWith);
        }
        if (playable.contains(QFileInfo(path).fileName())) {
            co_return ChannelResult::success();
        }
        co_return ChannelResult::failure(QStringLiteral("unplayable"), QStringLiteral("cannot decode"));
    }
};

// Two alerts raised one right after the other, before either has finished.
QCoro::Task<void> dingTwice(std::vector<bool>* shown)
{
    QCoro::Task<bool> first = DesktopNotify::ding(QStringLiteral("一"), QStringLiteral("闹钟一"));
    QCoro::Task<bool> second = DesktopNotify::ding(QStringLiteral("二"), QStringLiteral("闹钟二"));
    const bool a = co_await std::move(first);
    shown->push_back(a);
    const bool b = co_await std::move(second);
    shown->push_back(b);
}

class DesktopNotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DiagnosticLogService::instance().setFoldersForTesting(scratch.path(), scratch.path());
        DiagnosticLogService::instance().resetForTesting();
        DesktopNotify::resetForTesting();
        DesktopNotify::setChannels(&channels);
        DesktopNotify::setAssetFolder(scratch.filePath(QStringLiteral("assets")));
        QDir().mkpath(scratch.filePath(QStringLiteral("assets/sounds")));
        run.start();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        QString error;
        ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        DesktopNotify::setChannels(nullptr);
        DesktopNotify::setAssetFolder({});
        DesktopNotify::resetForTesting();
        Locator::remove<DatabaseHelper>(SharedTags::db);
        if (service.state() != QProcess::NotRunning) {
            service.kill();
            service.waitForFinished(stateWaitMs());
        }
        DiagnosticLogService::instance().setFoldersForTesting({}, {});
    }

    // The real notifications plug-in on the private bus, with its applications folder at
    // `applications` (the scratch folder's when empty).
    void useNotifier(QString applications = {})
    {
        if (applications.isEmpty()) {
            applications = scratch.filePath(QStringLiteral("applications"));
        }
        notifier = std::make_shared<FreedesktopNotifier>(bus.connection(), applications, QStringLiteral("/opt/miravet/velkaro"));
        channels.setHandler(NotificationsChannel::kName, NotificationsChannel::handler(notifier));
    }
    void startService(QStringList arguments = {})
    {
        arguments << QStringLiteral("--log") << serviceLog;
        QString error;
        ASSERT_TRUE(bus.startService(service, QStringLiteral(MIRAVET_FAKE_NOTIFICATION_SERVICE), arguments, kNotificationsBusName, &error))
            << error.toStdString();
    }
    void useScriptedAudio()
    {
        channels.setHandler(AudioChannel::kName, [this](const QString& method, const QVariant& arguments) {
            return audio.answer(method, arguments);
        });
    }
    void chooseVoice() { DesktopAlertSoundStore::set(DesktopAlertSound::voice); }
    void writeAsset(const QString& name, const QByteArray& bytes)
    {
        QFile file(scratch.filePath(QStringLiteral("assets/sounds/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir scratch;
    QString serviceLog = scratch.filePath(QStringLiteral("service.jsonl"));
    DbRun run;
    PrivateBus bus;
    QProcess service;
    ChannelRegistry channels;
    std::shared_ptr<FreedesktopNotifier> notifier;
    ScriptedAudio audio;
};

// One alert: the service is set up with the desktop entry (written on the way) and receives one
// notification with the title and the body, plain text as the service shows no markup.
TEST_F(DesktopNotifyTest, DingSendsOneNotificationWithTitleAndBody)
{
    useNotifier();
    startService();
    EXPECT_TRUE(runTask(DesktopNotify::ding(QStringLiteral("明天 <b>8:00</b> 交报告 & 复习"), QStringLiteral("数据结构作业"))));

    const QList<QJsonObject> notes = fakeNotificationCalls(serviceLog, QStringLiteral("Notify"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].value(QStringLiteral("app")).toString(), QStringLiteral("Miravet"));
    EXPECT_EQ(notes[0].value(QStringLiteral("summary")).toString(), QStringLiteral("数据结构作业"));
    EXPECT_EQ(notes[0].value(QStringLiteral("body")).toString(), QStringLiteral("明天 <b>8:00</b> 交报告 & 复习"));
    const QJsonObject hints = notes[0].value(QStringLiteral("hints")).toObject();
    EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("velkaro"));
    EXPECT_FALSE(hints.value(QStringLiteral("suppress-sound")).toBool(true));

    QFile entry(notifier->desktopEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Name=Miravet\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=/opt/miravet/velkaro %u\n")));

    EXPECT_EQ(loggedMessages(), (QStringList{QStringLiteral("触发：数据结构作业"), QStringLiteral("初始化成功（已创建开始菜单快捷方式）"),
                                             QStringLiteral("弹窗已发出；声音=已响")}));
}

// The desktop entry is written again whenever its text differs from what this program would
// write (an older version's, a moved program's), replacing the file in one step with mode 0644;
// an entry that already says the same is left alone. Exec follows the desktop entry rules:
// quoted when it holds reserved characters, "%" doubled, backslashes escaped twice.
TEST_F(DesktopNotifyTest, DesktopEntryIsRewrittenWhenItDiffersAndExecIsEscaped)
{
    struct Case {
        QString program;
        QString exec;
    };
    const QList<Case> cases{
        {QStringLiteral("/opt/miravet/velkaro"), QStringLiteral("Exec=/opt/miravet/velkaro %u\n")},
        {QStringLiteral("/opt/100%/velkaro"), QStringLiteral("Exec=/opt/100%%/velkaro %u\n")},
        {QStringLiteral("/home/li lei/My Apps 50%/velkaro"),
         QStringLiteral("Exec=\"/home/li lei/My Apps 50%%/velkaro\" %u\n")},
        {QStringLiteral("/opt/a\"b$c`d\\e/velkaro"), QStringLiteral("Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/velkaro\" %u\n")},
    };
    const QString applications = scratch.filePath(QStringLiteral("applications"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        FreedesktopNotifier entryNotifier(bus.connection(), applications, c.program);
        // No service answers: set-up fails after the entry is in place.
        EXPECT_FALSE(runTask(entryNotifier.setUp(QStringLiteral("Miravet"), DesktopNotifier::EntryPolicy::requireCreate)).ok);
        QFile entry(entryNotifier.desktopEntryPath());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        EXPECT_TRUE(QString::fromUtf8(text).contains(c.exec)) << text.toStdString();
        EXPECT_EQ(text, FreedesktopNotifier::desktopEntryText(QStringLiteral("Miravet"), c.program));
        // rw-r--r-- (the bits for the user, the group and the others).
        EXPECT_EQ(entry.permissions() & 0x0777,
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }

    // The same text again: the file is not touched (same inode, same modification time).
    FreedesktopNotifier again(bus.connection(), applications, cases.back().program);
    const QString path = again.desktopEntryPath();
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QFileInfo before(path);
    runTask(again.setUp(QStringLiteral("Miravet"), DesktopNotifier::EntryPolicy::requireCreate));
    const QFileInfo after(path);
    EXPECT_EQ(after.lastModified(), before.lastModified());
    EXPECT_EQ(after.permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// A service that renders markup gets the body escaped, so it still reads as the plain text it is.
TEST_F(DesktopNotifyTest, BodyIsEscapedForAMarkupService)
{
    useNotifier();
    startService({QStringLiteral("--markup")});
    EXPECT_TRUE(runTask(DesktopNotify::ding(QStringLiteral("a <i>b</i> & c"), QStringLiteral("t"))));
    const QList<QJsonObject> notes = fakeNotificationCalls(serviceLog, QStringLiteral("Notify"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].value(QStringLiteral("body")).toString(), QStringLiteral("a &lt;i&gt;b&lt;/i&gt; &amp; c"));
}

// The desktop entry cannot be written (its folder is a file): set-up falls back to the policy
// without it, the toast is shown without naming an entry, and a later alert sets up nothing.
TEST_F(DesktopNotifyTest, FallbackPolicyShowsTheToastAndSetsUpOnce)
{
    const QString blocked = scratch.filePath(QStringLiteral("not-a-folder"));
    QFile block(blocked);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    useNotifier(blocked + QStringLiteral("/applications"));
    startService();

    EXPECT_TRUE(runTask(DesktopNotify::ding(QStringLiteral("第一条"), QStringLiteral("提醒一"))));
    EXPECT_TRUE(runTask(DesktopNotify::ding(QStringLiteral("第二条"), QStringLiteral("提醒二"))));

    EXPECT_EQ(fakeNotificationCalls(serviceLog, QStringLiteral("GetServerInformation")).size(), 1);
    const QList<QJsonObject> notes = fakeNotificationCalls(serviceLog, QStringLiteral("Notify"));
    ASSERT_EQ(notes.size(), 2);
    EXPECT_FALSE(notes[0].value(QStringLiteral("hints")).toObject().contains(QStringLiteral("desktop-entry")));
    EXPECT_EQ(notes[1].value(QStringLiteral("summary")).toString(), QStringLiteral("提醒二"));

    const QStringList messages = loggedMessages();
    EXPECT_EQ(messages.filter(QStringLiteral("初始化失败（requireCreate）：")).size(), 1) << messages.join('\n').toStdString();
    EXPECT_EQ(messages.count(QStringLiteral("初始化成功（ignore 模式，不建快捷方式）")), 1);
    EXPECT_EQ(messages.count(QStringLiteral("弹窗已发出；声音=已响")), 2);
}

// Nobody answers on the bus: both policies fail, the alert is skipped and reported, nothing
// crashes, and the next alert does not try again.
TEST_F(DesktopNotifyTest, NoServiceSkipsTheToast)
{
    useNotifier();
    EXPECT_FALSE(runTask(DesktopNotify::ding(QStringLiteral("正文"), QStringLiteral("标题"))));
    EXPECT_FALSE(runTask(DesktopNotify::ding(QStringLiteral("正文"), QStringLiteral("标题"))));
    const QStringList messages = loggedMessages();
    EXPECT_EQ(messages.filter(QStringLiteral("初始化失败（requireCreate）：")).size(), 1);
    EXPECT_EQ(messages.filter(QStringLiteral("初始化彻底失败：")).size(), 1);
    EXPECT_EQ(messages.count(QStringLiteral("弹窗跳过（通知未初始化成功）；声音=已响")), 2);
}

// Two alerts while a slow service is still being set up: the second waits for the first set-up
// instead of finding it "not ready", and both toasts are shown.
TEST_F(DesktopNotifyTest, AlertsDuringASlowSetUpBothShowTheirToast)
{
    useNotifier();
    startService({QStringLiteral("--delay-ms"), QStringLiteral("400")});
    std::vector<bool> shown;
    runTask(dingTwice(&shown));
    EXPECT_EQ(shown, (std::vector<bool>{true, true}));
    EXPECT_EQ(fakeNotificationCalls(serviceLog, QStringLiteral("GetServerInformation")).size(), 1);
    EXPECT_EQ(fakeNotificationCalls(serviceLog, QStringLiteral("Notify")).size(), 2);
}

// The voice chosen but none of its files present: the toast still comes, and the sound is
// reported as failed.
TEST_F(DesktopNotifyTest, VoiceWithoutAnAssetStillShowsTheToast)
{
    useNotifier();
    startService();
    useScriptedAudio();
    chooseVoice();
    EXPECT_TRUE(runTask(DesktopNotify::ding(QStringLiteral("正文"), QStringLiteral("标题"))));
    EXPECT_EQ(fakeNotificationCalls(serviceLog, QStringLiteral("Notify")).size(), 1);
    EXPECT_TRUE(audio.asked.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("选了原声但没找到音频文件（assets/sounds/mir_hi.*）")));
    EXPECT_TRUE(logged(QStringLiteral("弹窗已发出；声音=失败")));
}

// Which voice file plays: files are tried in order, missing and undecodable ones are passed
// over silently; a machine that cannot play sound at all ends the search with its reason.
TEST_F(DesktopNotifyTest, VoiceFilesAreTriedInOrder)
{
    useScriptedAudio();
    chooseVoice();
    writeAsset(QStringLiteral("mir_hi.m4a"), "not audio");
    writeAsset(QStringLiteral("voice.mp3"), "ID3");
    writeAsset(QStringLiteral("voice.wav"), "RIFF");
    audio.playable = {QStringLiteral("voice.mp3"), QStringLiteral("voice.wav")};
    EXPECT_TRUE(runTask(DesktopNotify::_playDing()));
    EXPECT_EQ(audio.asked, (QStringList{QStringLiteral("mir_hi.m4a"), QStringLiteral("voice.mp3")}));
    EXPECT_TRUE(logged(QStringLiteral("播放原声：sounds/voice.mp3")));

    audio.asked.clear();
    audio.failAllWith = QStringLiteral("没有可用的音频输出设备");
    EXPECT_FALSE(runTask(DesktopNotify::_playDing()));
    EXPECT_EQ(audio.asked, QStringList{QStringLiteral("mir_hi.m4a")});
    EXPECT_TRUE(logged(QStringLiteral("原声播放失败：没有可用的音频输出设备")));

    // The system sound needs no file at all.
    DesktopAlertSoundStore::set(DesktopAlertSound::system);
    audio.asked.clear();
    EXPECT_TRUE(runTask(DesktopNotify::_playDing()));
    EXPECT_TRUE(audio.asked.isEmpty());
}

// The shipped voice through the real audio plug-in. Where this machine has no sound output the
// failure is quiet: reported once, no crash, the toast unaffected.
TEST_F(DesktopNotifyTest, ShippedVoiceThroughTheRealPlayer)
{
    channels.setHandler(AudioChannel::kName, AudioChannel::handler(std::make_shared<AlertPlayer>()));
    chooseVoice();
    DesktopNotify::setAssetFolder({});  // the program's own resources
    const bool played = runTask(DesktopNotify::_playDing());
    if (QMediaDevices::audioOutputs().isEmpty()) {
        EXPECT_FALSE(played);
        EXPECT_EQ(loggedMessages(), QStringList{QStringLiteral("原声播放失败：没有可用的音频输出设备")});
    } else {
        EXPECT_TRUE(played);
        EXPECT_EQ(loggedMessages(), QStringList{QStringLiteral("播放原声：sounds/mir_hi.wav")});
    }
}

}  // namespace
