/*
 * Checks the exact Chinese texts the settings rows show, calling static functions with plain
 * values and comparing whole strings. No row or database is built, so the cases share no state and
 * can run in any order.
 */
#include "page/option/settings_mod_section.h"
#include "tutorial/tutorials.h"

#include <gtest/gtest.h>

// The texts of the settings rows as functions of what they show; the rows themselves are driven
// in qml/tst_settings_mod_section.qml.

TEST(SettingsModSection, LeadAndFocusLabels)
{
    // The largest unit that divides evenly is used: 1440 reads as 1 day, 1500 is no whole number
    // of days and reads as 25 hours, 90 stays in minutes. Zero and negative leads share one text.
    const std::pair<int, const char*> lead[] = {
        {0, "准时"},          {-5, "准时"},          {5, "提前 5 分钟"},   {45, "提前 45 分钟"}, {60, "提前 1 小时"},
        {90, "提前 90 分钟"}, {120, "提前 2 小时"}, {1440, "提前 1 天"}, {2880, "提前 2 天"},  {1500, "提前 25 小时"},
    };
    for (const auto& [minutes, label] : lead) {
        EXPECT_EQ(SettingsModSection::leadLabel(minutes), QString::fromUtf8(label)) << minutes;
    }
    const std::pair<int, const char*> focus[] = {
        {0, "不休息"}, {5, "5 分钟"}, {45, "45 分钟"}, {60, "1 小时"}, {90, "90 分钟"}, {120, "2 小时"},
    };
    for (const auto& [minutes, label] : focus) {
        EXPECT_EQ(SettingsModSection::focusLabel(minutes), QString::fromUtf8(label)) << minutes;
    }
}

TEST(SettingsModSection, WebDavSubtitles)
{
    struct Case {
        bool configured;
        const char* provider;
        bool enabled;
        const char* lastSync;
        const char* expected;
    };
    // A missing configuration wins over the other fields, a paused account hides its last sync,
    // and an empty provider falls back to 网盘.
    const Case cases[] = {
        {false, "坚果云", true, "还没设置", "手机 / 电脑之间走网盘同步，点这里三步设置好"},
        {true, "", false, "", "网盘 · 已暂停，点这里继续"},
        {true, "Koofr", false, "今天 08:05", "Koofr · 已暂停，点这里继续"},
        {true, "坚果云", true, "还没同步过", "坚果云 · 还没同步过"},
        {true, "", true, "昨天 23:59 · 新增 2 条", "网盘 · 昨天 23:59 · 新增 2 条"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsModSection::webDavSubtitleFor(c.configured, QString::fromUtf8(c.provider), c.enabled,
                                                        QString::fromUtf8(c.lastSync)),
                  QString::fromUtf8(c.expected))
            << c.expected;
    }
}

TEST(SettingsModSection, TutorialSubtitles)
{
    EXPECT_EQ(Tutorials::settingsSubtitleFor(7, 0), QStringLiteral("共 7 篇，都看过了"));
    EXPECT_EQ(Tutorials::settingsSubtitleFor(7, 2), QStringLiteral("共 7 篇，还有 2 篇没看"));
    // With no tutorials, zero unread must not read as all seen.
    EXPECT_EQ(Tutorials::settingsSubtitleFor(0, 0), QStringLiteral("教程还在写"));
}
