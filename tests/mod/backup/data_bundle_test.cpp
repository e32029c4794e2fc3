/*
 * Checks the JSON text of DataBundle from three sides. A fixed bundle must encode to a golden file
 * and read back equal; copies of that golden document, each with some members changed, show what
 * decode() makes of missing or odd values; and random bundles from seeded generators must survive
 * the round trip. expectSameBundle() is the shared comparison for the first and last of these.
 * Reading takes the current time when a document has no usable export time, so the altered
 * documents are read under a standing clock.
 */
#include "common/qt_print.h"
#include "common/test_support.h"

#include "mod/backup/data_bundle.h"
#include "model/task_json.h"
#include "model/task_type.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

using namespace std::chrono_literals;

namespace {

// Differs from the export time in the golden document, 20:15:30.123456, so a fallback to the
// reading time cannot be mistaken for the stored value.
const DateTime kReadAt = DateTime::local(2026, 3, 9, 20, 15, 0);

// Installs a standing clock for the length of a scope. Clock is given a pointer to the member, so
// the destructor has to withdraw it before the member goes.
class ClockGuard {
public:
    explicit ClockGuard(DateTime at) : m_clock(at) { Clock::install(&m_clock); }
    ~ClockGuard() { Clock::install(nullptr); }

private:
    ManualClock m_clock;
};

// Gives an empty array if the fixture cannot be opened. The golden test asserts against that, and
// parsing empty text in the altered-document test throws, so a missing fixture does not pass
// unnoticed.
QByteArray bundleFixture(const QString& name)
{
    QFile f(fixturePath(QStringLiteral("bundle/") + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small bundle with one of each kind, Chinese text and a time with microseconds.
DataBundle smallBundle()
{
    DataBundle b;
    // The fraction is 123 ms and 456 µs; a writer that stops at milliseconds would fail the
    // comparison after reading back.
    b.exportedAt = DateTime::local(2026, 3, 9, 20, 15, 30, 123, 456);
    b.deviceId = QStringLiteral("5f0c7a1e-2b1d-4c7e-9a43-0d6f1e2a9b10");
    Task t(DateTime::local(2026, 3, 12, 23, 59), DateTime::local(2099, 12, 31), DateTime::local(2026, 3, 12, 23, 59));
    t.uid = QStringLiteral("t-1");
    t.summary = QStringLiteral("交高数作业");
    t.tags = {QStringLiteral("学习")};
    t.createdAt = DateTime::local(2026, 3, 1, 9, 0);
    // Seven microseconds and no milliseconds: the leading zeros of the fraction must survive, or
    // .000007 would turn into another time.
    t.updatedAt = DateTime::local(2026, 3, 2, 10, 30, 0, 0, 7);
    b.tasks = {t};
    b.tombstones = {TaskTombstone(QStringLiteral("t-0"), DateTime::local(2026, 3, 5, 8, 0))};
    b.tags = {QStringLiteral("学习"), QStringLiteral("生活")};
    // Above 2147483647, the largest signed 32-bit number, so a narrower type anywhere on the way
    // would change it.
    b.tagColors = {{QStringLiteral("学习"), 4283215696}};
    b.alarmTheme = QStringLiteral("lanxi");
    FocusSession s(QStringLiteral("f-1"), QStringLiteral("t-1"), QStringLiteral("高数"),
                   DateTime::local(2026, 3, 8, 14, 0), 45, 10, std::nullopt);
    s.endedAt = DateTime::local(2026, 3, 8, 14, 45);
    s.focusedTime = 45min;
    s.rounds = 1;
    s.completed = true;
    b.focusSessions = {s};
    b.focusSessionDevices = {{QStringLiteral("f-1"), QStringLiteral("电脑")}};
    b.focusDeletedUids = {QStringLiteral("f-0")};
    // The remaining settings keep the values a new DataBundle has. They are written to the golden
    // file too, which is where a later case gets its reminder lead of 30.
    b.focusWorkMinutes = 45;
    b.courseIdMapping = {Json{{"id1", "MATH101"}, {"id2", "MATH101H"}, {"comment", "荣誉班"}}};
    b.courseMounts = {Json{{"courseId", "MATH101"},
                           {"attachments", Json::array({Json{{"name", "讲义.pdf"}, {"path", "/home/s/讲义.pdf"}, {"size", 2048}}})},
                           {"comments", Json::array()}}};
    b.courseMountDeleted = {QStringLiteral("MATH101|c|旧评论@1700000000000")};
    // A key that the secrets filter lets through. With one it drops, the bundle read back could
    // not equal this one.
    b.secrets = {{QStringLiteral("sync.webdav.url"), QStringLiteral("https://dav.example.cn/")}};
    ItemStamps stamps;
    stamps.settings = {{QStringLiteral("focusWorkMinutes"), DateTime::local(2026, 3, 9, 8, 0, 0, 1)}};
    // "生活" is in the library, "旧" was removed from it; "学习" got its colour.
    stamps.tags = {{QStringLiteral("生活"), DateTime::local(2026, 3, 6, 12)}, {QStringLiteral("旧"), DateTime::local(2026, 3, 7, 12)}};
    stamps.tagColors = {{QStringLiteral("学习"), DateTime::local(2026, 3, 6, 12, 0, 1)}};
    stamps.courseIdMapping = {{QStringLiteral("MATH101"), DateTime::local(2026, 3, 1)}};
    b.changedAt = stamps;
    return b;
}

// Turns tasks into their JSON text, so that a list of them can be compared at once and a mismatch
// prints readable text. The comparison reaches as far as what TaskJson writes.
QStringList tasksJson(const QList<Task>& tasks)
{
    QStringList out;
    for (const Task& t : tasks) {
        out.append(toQString(TaskJson::taskToJson(t).dump()));
    }
    return out;
}

// Compares member by member, so a failure names the member that differs. A member added to
// DataBundle needs a line here, or the round-trip tests will not notice its loss. A failed ASSERT
// leaves only this function; the calling test goes on.
void expectSameBundle(const DataBundle& a, const DataBundle& b)
{
    EXPECT_EQ(a.exportedAt, b.exportedAt);
    EXPECT_EQ(a.deviceId, b.deviceId);
    EXPECT_EQ(tasksJson(a.tasks), tasksJson(b.tasks));
    ASSERT_EQ(a.tombstones.size(), b.tombstones.size());
    // The assertion above has made the sizes equal, so one index serves both lists.
    for (qsizetype i = 0; i < a.tombstones.size(); ++i) {
        EXPECT_EQ(a.tombstones[i].uid, b.tombstones[i].uid);
        EXPECT_EQ(a.tombstones[i].deletedAt, b.tombstones[i].deletedAt);
    }
    EXPECT_EQ(a.tags, b.tags);
    EXPECT_EQ(a.tagColors, b.tagColors);
    EXPECT_EQ(a.reminderMode, b.reminderMode);
    EXPECT_EQ(a.alarmTheme, b.alarmTheme);
    EXPECT_EQ(a.focusSessions, b.focusSessions);
    EXPECT_EQ(a.focusSessionDevices, b.focusSessionDevices);
    EXPECT_EQ(a.focusDeletedUids, b.focusDeletedUids);
    EXPECT_EQ(a.focusWorkMinutes, b.focusWorkMinutes);
    EXPECT_EQ(a.focusRestMinutes, b.focusRestMinutes);
    EXPECT_EQ(a.focusRestNotify, b.focusRestNotify);
    EXPECT_EQ(a.reminderLeadMinutes, b.reminderLeadMinutes);
    EXPECT_EQ(a.brightnessMode, b.brightnessMode);
    EXPECT_EQ(a.courseIdMapping, b.courseIdMapping);
    EXPECT_EQ(a.courseMounts, b.courseMounts);
    EXPECT_EQ(a.courseMountDeleted, b.courseMountDeleted);
    EXPECT_EQ(a.secrets, b.secrets);
    EXPECT_EQ(a.focusSenderOpenUids, b.focusSenderOpenUids);
    EXPECT_EQ(a.changedAt, b.changedAt);
}

TEST(DataBundleTest, SmallBundleEncodesToTheGoldenText)
{
    // With the variable set, the golden file is rewritten before it is read, so the text
    // comparison below then meets the encoder's own output and a changed format shows only as a
    // difference in the fixture. The QFile closes at the end of this block, which flushes the text
    // before bundleFixture() opens it.
    if (qEnvironmentVariableIsSet("MIRAVET_UPDATE_GOLDEN")) {
        QFile out(fixturePath(QStringLiteral("bundle/small_bundle.json")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(smallBundle().encode());
    }
    const QByteArray golden = bundleFixture(QStringLiteral("small_bundle.json"));
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(QString::fromUtf8(smallBundle().encode()), QString::fromUtf8(golden));

    const auto back = DataBundle::decode(golden);
    ASSERT_TRUE(back);
    expectSameBundle(*back, smallBundle());
    // Beyond equal members, writing again must give the same bytes, including the order of keys
    // and the spacing.
    EXPECT_EQ(back->encode(), golden);
}

// A document differing from the golden one in one member, and what reading it gives.
struct DecodeCase {
    const char* name;
    std::function<void(Json&)> change;
    // Returns nothing, which the ASSERT macros require of the function they stand in. A failed one
    // leaves just this callback, so the cases after it still run.
    std::function<void(const std::optional<DataBundle>&)> expect;
};

TEST(DataBundleTest, ReadingTakesEachMemberOnItsOwn)
{
    // Needed by the cases whose export time is missing or unreadable: they expect the time of
    // reading.
    const ClockGuard clock(kReadAt);
    // Parsing throws on text that is not JSON, so a broken fixture ends the test before a case
    // runs.
    const Json base = Json::parse(bundleFixture(QStringLiteral("small_bundle.json")).toStdString());
    const auto refused = [](const std::optional<DataBundle>& b) { EXPECT_FALSE(b); };
    // Only a missing or different format refuses the whole document here; the version is not held
    // against it. Otherwise an unusable member falls back by itself and the rest is still read.
    // Numeric settings are cut toward zero, 45.9 to 45 and -45.9 to -45, while the text "45" and
    // the out-of-range 1e300 leave the setting absent.
    const std::vector<DecodeCase> cases{
        {"no format", [](Json& j) { j.erase("format"); }, refused},
        {"other format", [](Json& j) { j["format"] = "velkaro"; }, refused},
        {"format as a number", [](Json& j) { j["format"] = 2; }, refused},
        {"no version", [](Json& j) { j.erase("version"); },
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_EQ(b->tasks.size(), 1); }},
        {"version 99", [](Json& j) { j["version"] = 99; }, [](const auto& b) { ASSERT_TRUE(b); }},
        {"no exportedAt", [](Json& j) { j.erase("exportedAt"); },
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_EQ(b->exportedAt, kReadAt); }},
        {"exportedAt unreadable", [](Json& j) { j["exportedAt"] = "昨天"; },
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_EQ(b->exportedAt, kReadAt); }},
        {"exportedAt in UTC", [](Json& j) { j["exportedAt"] = "2026-03-09T12:00:00Z"; },
         [](const auto& b) {
             ASSERT_TRUE(b);
             // The expectation is in local time at UTC+8, where 12:00 UTC is 20:00, so the test
             // needs that time zone.
             EXPECT_EQ(b->exportedAt, DateTime::local(2026, 3, 9, 20, 0));
         }},
        {"deviceId a number", [](Json& j) { j["deviceId"] = 7; },
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_EQ(b->deviceId, QString()); }},
        // A setting without a readable value is not carried: the bundle says nothing about it.
        {"settings as a list", [](Json& j) { j["settings"] = Json::array({1, 2}); },
         [](const auto& b) {
             ASSERT_TRUE(b);
             EXPECT_FALSE(b->reminderMode);
             EXPECT_FALSE(b->alarmTheme);
             EXPECT_FALSE(b->focusWorkMinutes);
             EXPECT_FALSE(b->focusRestMinutes);
             EXPECT_FALSE(b->focusRestNotify);
             EXPECT_FALSE(b->reminderLeadMinutes);
             EXPECT_FALSE(b->brightnessMode);
             // In the document the course mapping sits inside settings, though it is a member of
             // DataBundle itself, so it is lost along with them.
             EXPECT_TRUE(b->courseIdMapping.empty());
         }},
        {"no settings", [](Json& j) { j.erase("settings"); },
         [](const auto& b) {
             ASSERT_TRUE(b);
             EXPECT_FALSE(b->focusWorkMinutes);
             EXPECT_FALSE(b->reminderLeadMinutes);
         }},
        {"work minutes 45.9", [](Json& j) { j["settings"]["focusWorkMinutes"] = 45.9; },
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_EQ(b->focusWorkMinutes, 45); }},
        {"work minutes -45.9", [](Json& j) { j["settings"]["focusWorkMinutes"] = -45.9; },
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_EQ(b->focusWorkMinutes, -45); }},
        {"work minutes \"45\"", [](Json& j) { j["settings"]["focusWorkMinutes"] = "45"; },
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_FALSE(b->focusWorkMinutes); EXPECT_EQ(b->reminderLeadMinutes, 30); }},
        {"work minutes 1e300", [](Json& j) { j["settings"]["focusWorkMinutes"] = 1e300; },
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_FALSE(b->focusWorkMinutes); }},
        {"alarm theme and rest notify of other kinds",
         [](Json& j) {
             // Values are not converted between kinds: 3 does not become the text "3" and 0 does
             // not become false, so both settings count as not carried.
             j["settings"]["alarmTheme"] = 3;
             j["settings"]["focusRestNotify"] = 0;
         },
         [](const auto& b) {
             ASSERT_TRUE(b);
             EXPECT_FALSE(b->alarmTheme);
             EXPECT_FALSE(b->focusRestNotify);
         }},
        {"stamps of an older copy: none", [](Json& j) { j.erase("changedAt"); },
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_FALSE(b->changedAt); }},
        {"stamps not an object", [](Json& j) { j["changedAt"] = Json::array(); },
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_FALSE(b->changedAt); }},
        {"stamps partly unreadable",
         [](Json& j) {
             // Stamps are read one by one. "later" and 5 are dropped, while 10:00 at +01:00 is
             // 09:00 UTC and so 17:00 at UTC+8. The settings stamps turn empty because a list
             // stands in their place, and the untouched course mapping keeps its one stamp.
             j["changedAt"]["tags"] = {{"生活", "later"}, {"旧", 5}, {"新", "2026-03-08T10:00:00.000+01:00"}};
             j["changedAt"]["settings"] = Json::array();
         },
         [](const auto& b) {
             ASSERT_TRUE(b);
             ASSERT_TRUE(b->changedAt);
             EXPECT_TRUE(b->changedAt->settings.isEmpty());
             EXPECT_EQ(b->changedAt->tags, (QMap<QString, DateTime>{{QStringLiteral("新"), DateTime::local(2026, 3, 8, 17)}}));
             EXPECT_EQ(b->changedAt->courseIdMapping.size(), 1);
         }},
        {"tag colours", [](Json& j) { j["tagColors"] = {{"a", 45.5}, {"b", "45"}, {"c", 45}, {"d", 4294967295u}}; },
         [](const auto& b) {
             // Stricter than the settings: 45.5 is left out rather than cut to 45. 4294967295, the
             // largest unsigned 32-bit number, must come through unchanged.
             ASSERT_TRUE(b);
             EXPECT_EQ(b->tagColors, (QMap<QString, std::int64_t>{{QStringLiteral("c"), 45},
                                                                  {QStringLiteral("d"), 4294967295}}));
         }},
        {"tags not text", [](Json& j) { j["tags"] = Json::array({"学习", 3, nullptr, Json::object(), "生活"}); },
         [](const auto& b) {
             // Elements that are not text are left out without a placeholder, and the others keep
             // their order.
             ASSERT_TRUE(b);
             EXPECT_EQ(b->tags, (QStringList{QStringLiteral("学习"), QStringLiteral("生活")}));
         }},
        {"uids as numbers",
         [](Json& j) {
             // Identifiers and device labels are more lenient than tags: a number is taken as its
             // text, so 12 becomes "12".
             j["focusDeletedUids"] = Json::array({12, "f-2"});
             j["focusSessionDevices"] = {{"f-1", 5}};
             j["courseMountDeleted"] = Json::array({7});
         },
         [](const auto& b) {
             ASSERT_TRUE(b);
             EXPECT_EQ(b->focusDeletedUids, (QStringList{QStringLiteral("12"), QStringLiteral("f-2")}));
             EXPECT_EQ(b->focusSessionDevices.value(QStringLiteral("f-1")), QStringLiteral("5"));
             EXPECT_EQ(b->courseMountDeleted, QStringList{QStringLiteral("7")});
         }},
        {"secrets foreign, empty and not text",
         [](Json& j) {
             j["secrets"] = {{"sync.webdav.url", "https://dav.example.cn/"}, {"scholar.password", "x"},
                             {"ai.apiKey", ""}, {"nav.amapKey", 42}, {"sync.webdav.username", "小明"}};
         },
         [](const auto& b) {
             ASSERT_TRUE(b);
             // Three entries go, each for its own reason: scholar.password is not a key the bundle
             // carries, ai.apiKey is empty, and the 42 is not text.
             EXPECT_EQ(b->secrets, (SyncSecrets::Map{{QStringLiteral("sync.webdav.url"), QStringLiteral("https://dav.example.cn/")},
                                                     {QStringLiteral("sync.webdav.username"), QStringLiteral("小明")}}));
         }},
        {"bad list elements skipped",
         [](Json& j) {
             // Each bad element is put beside the good one from the golden document, so a count of
             // one means that the bad was skipped and the good kept. A task or session needs a
             // uid, and a tombstone needs a non-empty uid as well as a readable time.
             j["tasks"].push_back(3);
             j["tasks"].push_back(Json{{"summary", "no uid"}});
             j["tombstones"].push_back(Json{{"uid", ""}, {"deletedAt", "2026-03-05T08:00:00.000"}});
             j["tombstones"].push_back(Json{{"uid", "x"}, {"deletedAt", "soon"}});
             j["focusSessions"].push_back(Json{{"label", "no uid"}, {"startedAt", "2026-03-08T14:00:00.000"}});
             j["courseMounts"].push_back("MATH");
             j["settings"]["courseIdMapping"].push_back(1);
         },
         [](const auto& b) {
             ASSERT_TRUE(b);
             EXPECT_EQ(b->tasks.size(), 1);
             EXPECT_EQ(b->tombstones.size(), 1);
             EXPECT_EQ(b->focusSessions.size(), 1);
             EXPECT_EQ(b->courseMounts.size(), 1u);
             EXPECT_EQ(b->courseIdMapping.size(), 1u);
         }},
        {"the sender's open runs not said", [](Json&) {},
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_FALSE(b->focusSenderOpenUids); }},
        {"the sender's open runs, one a number", [](Json& j) { j["focusSenderOpenUids"] = Json::array({12, "f-2"}); },
         [](const auto& b) {
             ASSERT_TRUE(b);
             // Numbers turn into text as in focusDeletedUids. An absent member or one of another
             // kind gives no list at all, which is not the same as an empty list: that one says
             // the sender started none of its open runs.
             EXPECT_EQ(b->focusSenderOpenUids, (QStringList{QStringLiteral("12"), QStringLiteral("f-2")}));
         }},
        {"the sender's open runs as an object", [](Json& j) { j["focusSenderOpenUids"] = {{"f-2", true}}; },
         [](const auto& b) { ASSERT_TRUE(b); EXPECT_FALSE(b->focusSenderOpenUids); }},
        {"lists of other kinds",
         [](Json& j) {
             // A container of the wrong kind reads as an empty one; it neither refuses the
             // document nor has its contents converted.
             j["tasks"] = Json::object();
             j["tagColors"] = Json::array();
             j["secrets"] = "x";
         },
         [](const auto& b) {
             ASSERT_TRUE(b);
             EXPECT_TRUE(b->tasks.isEmpty());
             EXPECT_TRUE(b->tagColors.isEmpty());
             EXPECT_TRUE(b->secrets.isEmpty());
         }},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so one case's change does not reach the next.
        Json doc = base;
        c.change(doc);
        // The view passed to decode() does not own its characters, so the text needs a name that
        // outlives the call.
        const std::string text = doc.dump(2);
        c.expect(DataBundle::decode(QByteArrayView(text.data(), qsizetype(text.size()))));
    }
}

TEST(DataBundleTest, TextThatIsNoBundleObjectIsRefused)
{
    // Covers empty text, broken JSON, valid JSON that is not an object, an object cut short, and a
    // complete object with something after it.
    for (const char* text : {"", "nul", "[]", "\"velkaro-mod\"", "{\"format\": \"velkaro-mod\"", "{\"format\": \"velkaro-mod\"} x"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DataBundle::decode(QByteArrayView(text)));
    }
    // The right format alone makes a readable bundle; every other member may be missing.
    EXPECT_TRUE(DataBundle::decode(QByteArrayView("{\"format\": \"velkaro-mod\"}")));
    // Nesting deeper than any bundle holds is refused rather than carried to the next writer.
    const QByteArray deep = "{\"format\": \"velkaro-mod\", \"courseMounts\": [" + QByteArray(2000, '[') +
                            QByteArray(2000, ']') + "]}";
    EXPECT_FALSE(DataBundle::decode(deep));
    // 500 nested lists pass and 2000 do not. The limit lies somewhere between, and the test leaves
    // its exact place open.
    const QByteArray shallow = "{\"format\": \"velkaro-mod\", \"courseMounts\": [{\"x\": " + QByteArray(500, '[') +
                               QByteArray(500, ']') + "}]}";
    EXPECT_TRUE(DataBundle::decode(shallow));
}

// ---- generated bundles ----

class Generator {
public:
    // The same seed gives the same bundle, so a failing seed can be run again by itself. This
    // holds for one build environment: the standard leaves open how the distribution maps numbers
    // and in which order function arguments are evaluated. A draw added in the middle changes
    // everything drawn after it for that seed.
    explicit Generator(unsigned seed) : m_rng(seed) {}

    // Gives 0 to n - 1, both included, so below(4) gives 0, 1, 2 or 3. n must be at least 1, since
    // the distribution needs a range that is not reversed.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    bool coin() { return below(2) == 0; }

    // Plain letters, Chinese, quotes, backslashes, control characters and characters beyond
    // the BMP.
    QString text(int maxLength = 12)
    {
        // Text is put together from whole pieces, so the two halves of a surrogate pair stay
        // together and the result is valid UTF-16. maxLength therefore counts pieces, not
        // characters: 作业 is one piece of two characters.
        static const QList<QString> pieces{
            QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("7"), QStringLiteral(" "),
            QStringLiteral("作业"), QStringLiteral("岚"), QStringLiteral("\""), QStringLiteral("\\"),
            QStringLiteral("/"), QString(QChar(0x01)), QStringLiteral("\n"), QStringLiteral("\t"),
            QString(QChar(0x1f)), QString(QChar(0x7f)), QStringLiteral("😀"), QStringLiteral("𠀀"),
            QStringLiteral("é"), QString(QChar(0x2028)), QStringLiteral("{}"), QStringLiteral("[]")};
        QString out;
        // The + 1 makes the full length possible; zero is possible as well, so callers also get
        // empty text.
        const int n = below(maxLength + 1);
        for (int i = 0; i < n; ++i) {
            out += pieces[below(int(pieces.size()))];
        }
        return out;
    }
    // The leading letter and number keep it from being empty. An element with an empty uid could
    // be skipped on reading, and the round trip would then fail for a reason of the generator's
    // making.
    QString uid() { return QStringLiteral("u") + QString::number(m_next++) + text(3); }
    DateTime time()
    {
        // Steps of about 97 seconds spread the times over some 449 days from the start of 2025.
        // The odd 3 µs in each step and the extra 0 to 999 µs fill the microsecond digits. The
        // product can reach about 3.9e13, hence the cast to 64 bits before multiplying.
        return DateTime::local(2025, 1, 1).addMicroseconds(std::int64_t(below(400000)) * 97'000'003 + below(1000));
    }

    Task task()
    {
        const DateTime end = time();
        // Half of the tasks repeat without end and the others for 30 days; the third time is
        // either the end itself or an hour before it.
        Task t(end, coin() ? Task::endlessRepeatEnd() : end.addDays(30), coin() ? end : end.addSeconds(-3600));
        t.uid = uid();
        t.summary = text();
        t.description = text(30);
        t.location = text(5);
        t.type = static_cast<TaskType>(below(4));
        // A present value may still be empty text, which is a different state from having no
        // value.
        t.fromUid = coin() ? std::optional<QString>(text(4)) : std::nullopt;
        t.timeSpent = std::chrono::seconds(below(10000));
        // Counting down draws the number of rounds once. A condition such as i < below(4) would
        // draw a new limit on every pass.
        for (int i = below(4); i > 0; --i) {
            SubTask s(text(), text(), text(3), coin() ? std::optional<DateTime>(time()) : std::nullopt,
                      coin() ? std::optional<DateTime>(time()) : std::nullopt);
            s.done = coin();
            t.subtasks.append(s);
        }
        for (int i = below(3); i > 0; --i) {
            t.attachments.append(TaskAttachment::make(text(), text(), below(1 << 20)));
        }
        for (int i = below(3); i > 0; --i) {
            t.comments.append(TaskComment(text(20), time()));
        }
        for (int i = below(3); i > 0; --i) {
            t.tags.append(text(4));
        }
        t.starred = coin();
        t.reminderEnabled = coin();
        t.reminderTime = coin() ? std::optional<DateTime>(time()) : std::nullopt;
        t.createdAt = coin() ? std::optional<DateTime>(time()) : std::nullopt;
        t.updatedAt = coin() ? std::optional<DateTime>(time()) : std::nullopt;
        return t;
    }

    FocusSession session()
    {
        FocusSession s(uid(), coin() ? std::optional<QString>(uid()) : std::nullopt, text(), time(), 1 + below(120),
                       below(30), coin() ? std::optional<QString>(text(6)) : std::nullopt);
        // About half of the sessions stay open, and for those the focused time, rounds and
        // completion keep their initial values.
        if (coin()) {
            s.endedAt = s.startedAt.addSeconds(below(7200));
            s.focusedTime = std::chrono::seconds(below(7200));
            s.restTime = std::chrono::seconds(below(900));
            s.rounds = below(5);
            s.completed = coin();
        }
        return s;
    }

    Json mount()
    {
        // Starts as an explicit list, because a new Json is null: with no elements drawn it would
        // be written as null instead of [].
        Json attachments = Json::array();
        for (int i = below(3); i > 0; --i) {
            // The JSON library makes an object of a braced list if each element is a pair that
            // begins with text; otherwise it makes a list.
            attachments.push_back({{"name", toStdString(text())}, {"path", toStdString(text())}, {"size", below(100000)}});
        }
        Json comments = Json::array();
        for (int i = below(3); i > 0; --i) {
            comments.push_back({{"content", toStdString(text(20))}, {"time", time().millisecondsSinceEpoch()}});
        }
        return {{"courseId", toStdString(text(6))}, {"attachments", attachments}, {"comments", comments}};
    }

    DataBundle bundle()
    {
        DataBundle b;
        b.exportedAt = time();
        b.deviceId = text(36);
        for (int i = below(6); i > 0; --i) {
            b.tasks.append(task());
        }
        for (int i = below(4); i > 0; --i) {
            b.tombstones.append(TaskTombstone(uid(), time()));
        }
        for (int i = below(4); i > 0; --i) {
            // A tag may be empty or drawn twice. The list keeps both copies, while a second colour
            // for the same tag replaces the first.
            const QString tag = text(4);
            b.tags.append(tag);
            if (coin()) {
                // Multiplying by 4 takes the draw up to 4294967292, close to the top of the
                // unsigned 32-bit range, while the bound given to below() still fits an int. The
                // cast comes first so that the product does not overflow.
                b.tagColors.insert(tag, std::int64_t(below(1 << 30)) * 4);
            }
        }
        b.alarmTheme = text(6);
        for (int i = below(5); i > 0; --i) {
            b.focusSessions.append(session());
            if (coin()) {
                // The label is filed under the uid of the session just added, so labels and
                // sessions belong together.
                b.focusSessionDevices.insert(b.focusSessions.last().uid, text(4));
            }
        }
        for (int i = below(3); i > 0; --i) {
            b.focusDeletedUids.append(uid());
        }
        if (coin()) {
            // The list is created before the count is drawn, so a count of zero gives a present
            // but empty list, which must not read back as absent.
            b.focusSenderOpenUids.emplace();
            for (int i = below(3); i > 0; --i) {
                b.focusSenderOpenUids->append(uid());
            }
        }
        b.focusWorkMinutes = below(200);
        b.focusRestMinutes = below(60);
        b.focusRestNotify = coin();
        b.reminderLeadMinutes = below(1440);
        b.brightnessMode = below(3);
        // A bundle read from another copy may lack a setting; one that keeps stamps has them.
        if (below(4) == 0) {
            // An absent setting has to stay absent after reading rather than come back with a
            // default value.
            b.reminderLeadMinutes.reset();
            b.focusRestNotify.reset();
        }
        if (coin()) {
            ItemStamps stamps;
            for (int i = below(3); i > 0; --i) {
                // The same key is used on each pass, so there is at most one settings stamp and
                // the last time stands. With no passes the stamps are present but empty, and that
                // too must survive the round trip.
                stamps.settings.insert(QStringLiteral("focusWorkMinutes"), time());
                stamps.tags.insert(text(4), time());
                stamps.tagColors.insert(text(4), time());
                stamps.courseIdMapping.insert(text(6), time());
            }
            b.changedAt = stamps;
        }
        for (int i = below(3); i > 0; --i) {
            b.courseIdMapping.push_back(
                {{"id1", toStdString(text(6))}, {"id2", toStdString(text(6))}, {"comment", toStdString(text())}});
        }
        for (int i = below(3); i > 0; --i) {
            b.courseMounts.push_back(mount());
        }
        for (int i = below(3); i > 0; --i) {
            b.courseMountDeleted.append(text(10));
        }
        static const QStringList keys{QStringLiteral("ai.apiKey"), QStringLiteral("nav.amapKey"),
                                      QStringLiteral("sync.webdav.url"), QStringLiteral("sync.webdav.password"),
                                      QStringLiteral("scholar.password"), QStringLiteral("other")};
        for (int i = below(5); i > 0; --i) {
            // Draws may repeat a key, pick one that reading drops, such as scholar.password, or
            // leave the value empty, so the filter has something to do.
            b.secrets.append({keys[below(int(keys.size()))], coin() ? text(8) : QString()});
        }
        return b;
    }

private:
    std::mt19937 m_rng;
    // Counts on through tasks, tombstones and sessions of one generator, and starts again at 0 for
    // the next seed.
    int m_next = 0;
};

TEST(DataBundleTest, GeneratedBundlesReadBackAsWrittenLessFilteredSecrets)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        Generator g(seed);
        DataBundle b = g.bundle();
        const QByteArray text = b.encode();
        // Holds encode() to the library's own output for the whole tree: an indent of two spaces,
        // non-ASCII characters written as they are, and invalid UTF-8 replaced instead of
        // throwing.
        ASSERT_EQ(text.toStdString(), b.toJson().dump(2, ' ', false, Json::error_handler_t::replace))
            << "the text is the whole tree's";
        const auto back = DataBundle::decode(text);
        ASSERT_TRUE(back);
        // Done only after encoding, so encode() sees the unfiltered secrets and the comparison
        // expects the filtered ones.
        b.secrets = SyncSecrets::filter(b.secrets);
        expectSameBundle(*back, b);
        // The bundle read back has only filtered secrets. If it still gives the same text,
        // encode() had already left the others out.
        ASSERT_EQ(back->encode(), text);
        // The compact form may differ in layout but not in content: read and written again in the
        // indented form, it must give the same text.
        EXPECT_EQ(DataBundle::decode(b.encodeCompact())->encode(), text);
    }
}

}  // namespace
