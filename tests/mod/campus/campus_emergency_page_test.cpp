/*
 * Tests of the emergency phone page: how it reads its JSON book, filters it by a query and dials
 * from it. Most tests hand the page a reader for a fixture file, call _load() and then compare the
 * entries, the failure flag or the filtered views. The dialling test swaps in a launcher that
 * records links, so no telephone program is opened. _load() has to come after the reader is set,
 * and the query tests build on entries that are already loaded.
 */
#include "common/qt_print.h"
#include "common/test_support.h"

#include "mod/campus/campus_emergency_page.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Throws on a file that cannot be opened instead of returning empty bytes, so the "no file" row
// below tests a reader that throws and not one that yields empty JSON.
QByteArray campusFixture(const QString& name)
{
    QFile file(fixturePath(QStringLiteral("campus/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("no such fixture");
    }
    return file.readAll();
}

// A page that reads the named fixture file (or fails to read, for an empty name).
std::unique_ptr<CampusEmergencyPage> loaded(const QString& name)
{
    auto page = std::make_unique<CampusEmergencyPage>();
    // The name is captured by value because the page, and the reader it holds, outlive this
    // function's argument.
    page->setAssetReader([name] { return campusFixture(name); });
    page->_load();
    return page;
}

// Reduces the view's maps to their names in view order, so a comparison also checks the order. A
// map without the key would show up as an empty string.
QStringList names(const QVariantList& entries)
{
    QStringList out;
    for (const QVariant& entry : entries) {
        out << entry.toMap().value(QStringLiteral("name")).toString();
    }
    return out;
}

} // namespace

TEST(CampusEmergencyPage, ReadsEntriesLabelsAndDetails)
{
    auto page = loaded(QStringLiteral("emergency_mixed.json"));
    EXPECT_FALSE(page->loading());
    EXPECT_FALSE(page->failed());
    EXPECT_EQ(page->updatedAt(), QStringLiteral("2026-09-01"));
    EXPECT_EQ(page->source(), QStringLiteral("42"));

    // A number is its text; null, empty names and elements that are not objects are skipped.
    const QList<EmergencyEntry> quick{{QStringLiteral("报警电话"), QStringLiteral("110"), {}},
                                      {QStringLiteral("急救电话"), QStringLiteral("120"), {}}};
    EXPECT_EQ(page->quickEntries(), quick);

    // Staff carry their department's name and address, joined by " · ", as their detail; the
    // department itself carries the bare address.
    const QString guard = QStringLiteral("保卫处 · 行政楼 105");
    const QList<EmergencyEntry> departments{
        {QStringLiteral("保卫处"), QStringLiteral("(0) 123-456 ext. 7"), QStringLiteral("行政楼 105")},
        {QStringLiteral("科长 林一"), QStringLiteral("+12 34"), guard},
        // Neither title nor name: listed under the department's name.
        {QStringLiteral("保卫处"), QStringLiteral("0000-1111"), guard},
        {QStringLiteral("值班室"), QStringLiteral("0000-2222"), guard},
        // The nameless department is gone with its staff; one without a phone stays.
        {QStringLiteral("档案馆"), QString(), QStringLiteral("图书馆 3 楼")},
        {QStringLiteral("馆员 Abc"), QStringLiteral("无"), QStringLiteral("档案馆 · 图书馆 3 楼")},
        // Without an address the staff detail is the department's name alone.
        {QStringLiteral("车队"), QStringLiteral("0000-5555"), QString()},
        {QStringLiteral("调度"), QStringLiteral("0000-6666"), QStringLiteral("车队")},
    };
    // The order counts: each department comes directly before its staff, and the indexes 0, 4 and
    // 6 used below are departments.
    EXPECT_EQ(page->departmentEntries(), departments);

    EXPECT_EQ(CampusEmergencyPage::subtitle(departments[0]), QStringLiteral("行政楼 105 · (0) 123-456 ext. 7"));
    // The separator depends on the detail alone: it stays when the phone is empty and goes when
    // the detail is empty.
    EXPECT_EQ(CampusEmergencyPage::subtitle(departments[4]), QStringLiteral("图书馆 3 楼 · "));
    EXPECT_EQ(CampusEmergencyPage::subtitle(departments[6]), QStringLiteral("0000-5555"));
}

TEST(CampusEmergencyPage, FailuresShowTheFailureOnly)
{
    struct Row {
        const char* name;
        const char* file;
    };
    const Row rows[] = {
        {"quick is an object", "emergency_quick_object.json"},
        {"staff is text", "emergency_staff_not_list.json"},
        {"invalid JSON", "emergency_bad.json"},
        {"no file", "missing.json"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto page = loaded(QString::fromUtf8(row.file));
        EXPECT_FALSE(page->loading());
        EXPECT_TRUE(page->failed());
        // A wrong type in one list fails the load as a whole, and a failed page offers no entries
        // in either view.
        EXPECT_TRUE(page->visibleQuickEntries().isEmpty());
        EXPECT_TRUE(page->visibleDepartmentEntries().isEmpty());
    }
    // A top level that is not an object reads as an empty book, not as a failure.
    auto list = loaded(QStringLiteral("emergency_top_list.json"));
    EXPECT_FALSE(list->failed());
    EXPECT_TRUE(list->quickEntries().isEmpty());
}

TEST(CampusEmergencyPage, TheBundledBookReads)
{
    // No reader is set here, so _load() takes the page's own default source.
    CampusEmergencyPage page;
    page._load();
    EXPECT_FALSE(page.failed());
    const QStringList quickPhones = [&] {
        QStringList phones;
        for (const EmergencyEntry& e : page.quickEntries()) {
            phones << e.phone;
        }
        return phones;
    }();
    for (const char* national : {"110", "119", "120"}) {
        EXPECT_TRUE(quickPhones.contains(QString::fromLatin1(national))) << national;
    }
    // A lower bound, so departments can be added to the book without touching this test.
    EXPECT_GE(page.departmentEntries().size(), 6);
    EXPECT_FALSE(page.updatedAt().isEmpty());
    EXPECT_FALSE(page.source().isEmpty());
}

TEST(CampusEmergencyPage, TheQueryFilters)
{
    auto page = loaded(QStringLiteral("emergency_mixed.json"));
    int changed = 0;
    // Connected after loading, so the counter sees only the signals caused by setQuery().
    QObject::connect(page.get(), &CampusEmergencyPage::entriesChanged, [&] { ++changed; });
    struct Row {
        const char* query;
        QStringList quick;
        QStringList departments;
    };
    const QStringList allDepartments = names(page->visibleDepartmentEntries());
    ASSERT_EQ(allDepartments.size(), 8);
    // The query is trimmed, and a blank one shows everything. Matching is case-sensitive: "Abc"
    // finds one entry, "abc" none. Phones are searched as written, so "12" hits "120", "(0)
    // 123-456 ext. 7" and "+12 34" but not "110". The detail is searched too: 调度 is found by 车队
    // only because its detail names that department.
    const Row rows[] = {
        {"   ", {QStringLiteral("报警电话"), QStringLiteral("急救电话")}, allDepartments},
        {" Abc ", {}, {QStringLiteral("馆员 Abc")}},
        {"abc", {}, {}},
        {"12", {QStringLiteral("急救电话")}, {QStringLiteral("保卫处"), QStringLiteral("科长 林一")}},
        {"车队", {}, {QStringLiteral("车队"), QStringLiteral("调度")}},
        {"xyz", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        page->setQuery(QString::fromUtf8(row.query));
        EXPECT_EQ(names(page->visibleQuickEntries()), row.quick);
        EXPECT_EQ(names(page->visibleDepartmentEntries()), row.departments);
    }
    // One signal for each setQuery() call, even for the blank query that leaves the lists as they
    // were.
    EXPECT_EQ(changed, int(std::size(rows)));
}

TEST(CampusEmergencyPage, DiallingKeepsDigitsAndPlus)
{
    CampusEmergencyPage page;
    QStringList opened;
    page.setLauncher([&](const QUrl& url) {
        opened << url.toString();
        return true;
    });
    // Six calls give three links. The digits of "ext. 7" are kept as well, which makes 01234567,
    // and a text without digits never reaches the launcher.
    for (const char* phone : {"(0) 123-456 ext. 7", "+12 34", "110", "无", "", " - "}) {
        page._call(QString::fromUtf8(phone));
    }
    EXPECT_EQ(opened, (QStringList{QStringLiteral("tel:01234567"), QStringLiteral("tel:+1234"), QStringLiteral("tel:110")}));

    // A launcher that cannot open telephone links changes nothing.
    page.setLauncher([](const QUrl&) -> bool { throw std::runtime_error("no handler"); });
    // Passes as long as the launcher's exception does not leave _call().
    page._call(QStringLiteral("110"));
}
