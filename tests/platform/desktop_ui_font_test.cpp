/*
 * Exercises choosing and registering a desktop UI font and storing the alert sound choice. The
 * font tests fill a temporary fonts folder, run the registration task, then compare the
 * application font and the logged messages with what is expected. The sound test moves from no
 * registered database, through raw stored values and toggles, to a restarted one. Application
 * font, log service, Locator and environment are process-wide, so fixture setup and the order of
 * steps matter.
 */
#include "database/db_test_env.h"
#include "model/shared_values.h"
#include "platform/desktop_alert_sound_store.h"
#include "platform/desktop_ui_font.h"
#include "services/diagnostic_log_service.h"
#include "utils/locator.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kCjkFont = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");

// Returns just the message text of the font registration entries, in log order, so tests can
// compare the whole list and notice an extra or missing entry.
QStringList fontLog()
{
    // Flushing first lets entries still waiting to be written show up in the text read below.
    DiagnosticLogService::instance().flush();
    QStringList messages;
    for (const QString& line : DiagnosticLogService::instance().currentText().split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("module=桌面字体")) && line.contains(QStringLiteral("operation=register"))) {
            const int at = line.indexOf(QStringLiteral("message="));
            // The 8 is the length of "message="; the text ends at the next " | ". For example,
            // "message=abc | x" gives "abc".
            messages.append(line.mid(at + 8).section(QStringLiteral(" | "), 0, 0));
        }
    }
    return messages;
}

// The candidates: the per-user file only with a per-user folder, then the Windows fonts folder
// in its fixed order, then the Linux files.
TEST(DesktopUiFont, CandidateOrder)
{
    DesktopUiFont::Places places;
    places.windowsFonts = QStringLiteral("/w");
    places.linuxFonts = {QStringLiteral("/l/wqy.ttc")};
    const QStringList windows{QStringLiteral("/w/HarmonyOS_Sans_SC.ttf"), QStringLiteral("/w/msyhl.ttc"),
                              QStringLiteral("/w/msyh.ttc"),              QStringLiteral("/w/msyh.ttf"),
                              QStringLiteral("/w/Deng.ttf"),              QStringLiteral("/w/simhei.ttf")};
    EXPECT_EQ(DesktopUiFont::candidates(places), windows + places.linuxFonts);
    // A null folder must count the same as one that was never set: no per-user entry.
    places.localAppData = QString();
    EXPECT_EQ(DesktopUiFont::candidates(places), windows + places.linuxFonts);
    // The trailing slash checks the joining: "/u/" must give "/u/Microsoft/...", not
    // "/u//Microsoft/...".
    places.localAppData = QStringLiteral("/u/");
    EXPECT_EQ(DesktopUiFont::candidates(places),
              QStringList{QStringLiteral("/u/Microsoft/Windows/Fonts/HarmonyOS_Sans_SC.ttf")} + windows + places.linuxFonts);

    // With the variable set, a per-user path would come first and the check below would fail.
    qunsetenv("LOCALAPPDATA");
    EXPECT_EQ(DesktopUiFont::candidates(DesktopUiFont::Places::system()).first(),
              QStringLiteral("C:/Windows/Fonts/HarmonyOS_Sans_SC.ttf"));
}

class DesktopUiFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DiagnosticLogService::instance().setFoldersForTesting(dir.path(), dir.path());
        DiagnosticLogService::instance().resetForTesting();
        places.windowsFonts = dir.filePath(QStringLiteral("Fonts"));
        QDir().mkpath(places.windowsFonts);
    }
    // Runs before the dir member is destroyed, so the log service no longer points into the folder
    // when it is deleted.
    void TearDown() override { DiagnosticLogService::instance().setFoldersForTesting({}, {}); }

    QTemporaryDir dir;
    DesktopUiFont::Places places;
};

// A fonts folder with a broken file first and only "msyh.ttc" usable: the broken one is reported
// and passed over, msyh.ttc is registered under its family and leads the application font.
TEST_F(DesktopUiFontTest, OnlyMsyhIsRegistered)
{
    if (!QFile::exists(kCjkFont)) {
        GTEST_SKIP() << "fonts-wqy-microhei is not installed";
    }
    // msyhl.ttc precedes msyh.ttc in the candidate order, so the broken file is tried before the
    // usable one.
    const QString broken = places.windowsFonts + QStringLiteral("/msyhl.ttc");
    QFile junk(broken);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a font");
    junk.close();
    const QString msyh = places.windowsFonts + QStringLiteral("/msyh.ttc");
    ASSERT_TRUE(QFile::copy(kCjkFont, msyh));

    runTask(DesktopUiFont::registerDesktopUiFont(places));

    const QString family = DesktopUiFont::registeredFamily();
    EXPECT_FALSE(family.isEmpty());
    EXPECT_EQ(QGuiApplication::font().families().value(0), family);
    // Exactly two messages: candidates that don't exist, such as HarmonyOS_Sans_SC.ttf, are passed
    // over without an entry.
    EXPECT_EQ(fontLog(), (QStringList{QStringLiteral("注册失败(") + broken + QStringLiteral(")：不是可用的字体文件"),
                                      QStringLiteral("已把 ") + msyh + QStringLiteral(" 注册为 ") + family}));
}

TEST_F(DesktopUiFontTest, NoFontLeavesThePlatformDefault)
{
    // Compared with the font at this moment rather than a fixed default, because an earlier test
    // may already have changed the application font.
    const QFont before = QGuiApplication::font();
    runTask(DesktopUiFont::registerDesktopUiFont(places));
    EXPECT_EQ(QGuiApplication::font(), before);
    EXPECT_EQ(fontLog(), QStringList{QStringLiteral("没找到可用的系统字体，弹窗字体退回平台默认")});
}

// The stored choice of alert sound: only the exact name "voice" means the voice; toggling twice
// returns to where it was; without a gateway it is the system sound and setting it does nothing.
TEST(DesktopAlertSoundStore, ChoiceByName)
{
    DbRun run;
    run.start();
    EXPECT_EQ(DesktopAlertSoundStore::current(), DesktopAlertSound::system);  // no gateway
    DesktopAlertSoundStore::set(DesktopAlertSound::voice);
    EXPECT_EQ(DesktopAlertSoundStore::current(), DesktopAlertSound::system);
    // The result is the opposite of current(), even though the choice can't be kept.
    EXPECT_EQ(DesktopAlertSoundStore::toggle(), DesktopAlertSound::voice);  // still nothing stored

    // The empty deleter leaves ownership with run, so this entry must be removed before run
    // replaces or destroys its database.
    Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
    // Writes past the store to plant values it would not write itself; nullopt deletes the key.
    // Both wait for completion, so the next read sees the change.
    const auto putRaw = [&](std::optional<quarn::Value> value) {
        if (value) {
            runTask(DatabaseHelper::putAndWait(run.db->optionsBox(), QStringLiteral("desktopAlertSound"), *value));
        } else {
            runTask(DatabaseHelper::deleteAndWait(run.db->optionsBox(), QStringLiteral("desktopAlertSound")));
        }
    };
    // Wrong case, an empty string and a non-string value all fall back to the system sound.
    const struct {
        std::optional<quarn::Value> stored;
        DesktopAlertSound expected;
    } rows[] = {
        {std::nullopt, DesktopAlertSound::system},
        {quarn::Value(std::string("voice")), DesktopAlertSound::voice},
        {quarn::Value(std::string("system")), DesktopAlertSound::system},
        {quarn::Value(std::string("Voice")), DesktopAlertSound::system},
        {quarn::Value(std::string("")), DesktopAlertSound::system},
        {quarn::Value(true), DesktopAlertSound::system},
    };
    for (const auto& row : rows) {
        putRaw(row.stored);
        EXPECT_EQ(DesktopAlertSoundStore::current(), row.expected);
    }

    putRaw(quarn::Value(std::string("voice")));
    EXPECT_EQ(DesktopAlertSoundStore::toggle(), DesktopAlertSound::system);
    EXPECT_EQ(DesktopAlertSoundStore::toggle(), DesktopAlertSound::voice);
    EXPECT_EQ(DesktopAlertSoundStore::current(), DesktopAlertSound::voice);
    // Reads the raw value, since the stored form has to stay the string "voice" for later runs to
    // recognise it.
    const auto stored = DatabaseHelper::read(run.db->optionsBox(), QStringLiteral("desktopAlertSound"));
    ASSERT_TRUE(stored && stored->as<std::string>());
    EXPECT_EQ(*stored->as<std::string>(), "voice");

    // A restart reads the same choice back from the files.
    Locator::remove<DatabaseHelper>(SharedTags::db);
    run.restart();
    Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
    EXPECT_EQ(DesktopAlertSoundStore::current(), DesktopAlertSound::voice);
    // Removed while run is still alive; otherwise the Locator would keep a dangling pointer for
    // later tests.
    Locator::remove<DatabaseHelper>(SharedTags::db);
}

}  // namespace
