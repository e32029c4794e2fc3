/*
 * Table-driven checks of the plain rules that WebDAV sync rests on: how bytes and a data bundle
 * become revisions, how remembered and current revisions pick an action, how the remote manifest
 * is read and written, and how attachment files are named, measured and indexed. The tests pass
 * values in and compare what comes back, with no server or event loop, so they can run in any
 * order. Revisions link the first groups: contentRevision makes one from raw bytes,
 * localRevisionOf one from a DataBundle, and decideSyncAction compares such strings. Many expected
 * strings are exact, because text that other devices read must not drift.
 */
#include "common/qt_print.h"
#include "mod/sync/remote_manifest.h"
#include "mod/sync/webdav_files.h"
#include "mod/sync/webdav_sync.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// A null pointer means no revision at all, while "" becomes a present but empty one. The decision
// table needs both, as a remote can be missing or hold nothing.
std::optional<QString> rev(const char* s)
{
    return s ? std::optional<QString>(QString::fromLatin1(s)) : std::nullopt;
}

// A revision is a signed hash in hex, a dash, and the byte count in hex. The hash text is padded
// to 16 characters with its sign counted: "-dec1a6f29b8847" has 15, so one zero goes in front,
// while the 17 characters of "-18e05de6fabea8b5" get none.
TEST(WebDavSyncTables, ContentRevision)
{
    const struct {
        QByteArray bytes;
        // With nullptr just the length part of the revision is checked.
        const char* revision;
    } cases[] = {
        {"abc", "-18e05de6fabea8b5-3"},
        {"{}", "08f44b07b5901a25-2"},
        {"", "-340d631b7bdddcdb-0"},
        // A negative value of fewer than 15 hex digits: the zeros go before the "-", as peers
        // write it.
        {"k4100", "0-dec1a6f29b8847-5"},
        {QByteArray(300, 'x'), nullptr},
    };
    for (const auto& c : cases) {
        const QString r = WebDavSync::contentRevision(c.bytes);
        if (c.revision) {
            EXPECT_EQ(r, QString::fromLatin1(c.revision)) << c.bytes.toStdString();
        } else {
            // 300 is 0x12c (256 + 44), which shows that the count is in hex; the one-digit counts
            // above would look the same in decimal.
            EXPECT_TRUE(r.endsWith(QStringLiteral("-12c"))) << r.toStdString();
        }
    }
}

TEST(WebDavSyncTables, DecideSyncAction)
{
    using A = SyncAction;
    // In this form one remembered revision stands for both sides. A side counts as changed when it
    // differs from last, and without a last both do, hence the merge for none, r1, r2. An absent
    // or empty remote goes before that: r1, r1, "" pushes although nothing changed here.
    const struct {
        const char* last;
        const char* local;
        const char* remote;
        A action;
    } cases[] = {
        {nullptr, "r1", nullptr, A::push},  // a first run pushes
        // A folder without a manifest (a new account, or its data removed) always gets a push.
        {"r1", "r1", nullptr, A::push},
        {"r1", "r3", "", A::push},
        {"r1", "r1", "", A::push},
        {"r1", "r1", "r1", A::upToDate},
        {"r1", "r1", "r2", A::pull},
        {"r1", "r3", "r2", A::merge},
        {"r1", "r3", "r1", A::push},
        {nullptr, "r1", "r2", A::merge},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebDavSync::decideSyncAction(rev(c.last), QString::fromLatin1(c.local), rev(c.remote)), c.action)
            << (c.last ? c.last : "none") << " " << c.local << " " << (c.remote ? c.remote : "none");
    }
    // With a local revision of its own: the remote side is judged against the remote revision
    // remembered, the local side against the local one.
    EXPECT_EQ(WebDavSync::decideSyncAction(rev("R1"), rev("L1"), QStringLiteral("L1"), rev("R1")), A::upToDate);
    // The arguments are the remembered remote, the remembered local, the current local and the
    // current remote revision. Here R1 has become R2 while L1 still stands, so the remote data is
    // taken.
    EXPECT_EQ(WebDavSync::decideSyncAction(rev("R1"), rev("L1"), QStringLiteral("L1"), rev("R2")), A::pull);
    EXPECT_EQ(WebDavSync::decideSyncAction(rev("R1"), rev("L1"), QStringLiteral("L2"), rev("R1")), A::push);
    EXPECT_EQ(WebDavSync::decideSyncAction(rev("R1"), rev("L1"), QStringLiteral("L2"), rev("R2")), A::merge);
    // Without a remembered local revision the local side counts as changed and is pushed, although
    // the remote still stands at R1.
    EXPECT_EQ(WebDavSync::decideSyncAction(rev("R1"), std::nullopt, QStringLiteral("L1"), rev("R1")), A::push);
}

// The same data gives the same local revision on any device, in any order and after a restart
// (times read back at milliseconds); any edit gives another.
TEST(WebDavSyncTables, LocalRevisionOfTheSameDataInAnyForm)
{
    // The microsecond argument reaches two of the task's times and nothing else, so tasks of one
    // uid built with 0 and 417 differ only below the millisecond.
    const auto taskOf = [](const QString& uid, int microsecond) {
        Task t(DateTime::local(2026, 12, 20, 12, 0, 0, 250, microsecond), DateTime::local(2099, 12, 31),
               DateTime::local(2026, 12, 20, 10));
        t.uid = uid;
        t.summary = QStringLiteral("任务 ") + uid;
        t.updatedAt = DateTime::local(2026, 12, 15, 9, 30, 0, 125, microsecond);
        t.attachments = {TaskAttachment::make(QStringLiteral("笔记.txt"), QStringLiteral("/home/a/笔记.txt"), 5)};
        return t;
    };
    // The lists that a case reorders hold two different entries each, so that a swap really gives
    // another order.
    DataBundle base;
    base.deviceId = QStringLiteral("device-a");
    base.tasks = {taskOf(QStringLiteral("t1"), 0), taskOf(QStringLiteral("t2"), 0)};
    base.tags = {QStringLiteral("学习"), QStringLiteral("社团")};
    base.tombstones = {TaskTombstone(QStringLiteral("x"), DateTime::local(2026, 12, 1, 8, 0, 0, 1, 0))};
    base.courseMounts = {Json::parse(R"({"courseId":"CS101","attachments":[
        {"name":"讲义.pdf","path":"/home/a/讲义.pdf","size":6},{"name":"图.png","path":"/home/a/图.png","size":3}],
        "comments":[{"content":"好","time":1},{"content":"再看","time":2}]})")};
    const QString revision = WebDavSync::localRevisionOf(base);

    const struct {
        const char* name;
        // A std::function rather than a plain function pointer, because one case captures taskOf.
        std::function<void(DataBundle&)> change;
        bool same;
    } cases[] = {
        {"another device, moment and secrets",
         [](DataBundle& b) {
             // Device, export time and secrets change in one go. If one of them entered the
             // revision, two devices with equal data would look different to each other.
             b.deviceId = QStringLiteral("device-b");
             b.exportedAt = DateTime::local(2027, 1, 1);
             b.secrets = {{QStringLiteral("ai.apiKey"), QStringLiteral("sk-1")}};
         },
         true},
        {"tasks and tags in another order",
         [](DataBundle& b) {
             std::swap(b.tasks[0], b.tasks[1]);
             std::swap(b.tags[0], b.tags[1]);
         },
         true},
        {"times with microseconds, as before a restart", [&](DataBundle& b) { b.tasks[0] = taskOf(QStringLiteral("t1"), 417); }, true},
        {"attachments where another device put them",
         [](DataBundle& b) { b.tasks[1].attachments = {TaskAttachment::make(QStringLiteral("笔记.txt"), QStringLiteral("/home/b/x/笔记.txt"), 5)}; },
         true},
        {"course-mount attachments where another device put them, merged in another order",
         [](DataBundle& b) {
             // The reference points into the bundle's own JSON, so the new path and the swap
             // change b in place. Name and size stay as they were; just the file's place and the
             // order differ.
             Json& attachments = b.courseMounts[0]["attachments"];
             attachments[0]["path"] = "/home/b/task_attachments/1765_讲义.pdf";
             std::swap(attachments[0], attachments[1]);
             std::swap(b.courseMounts[0]["comments"][0], b.courseMounts[0]["comments"][1]);
         },
         true},
        {"a summary edited", [](DataBundle& b) { b.tasks[0].summary = QStringLiteral("改过"); }, false},
        {"another course-mount attachment", [](DataBundle& b) { b.courseMounts[0]["attachments"][1]["size"] = 4; }, false},
        {"a course-mount comment deleted", [](DataBundle& b) { b.courseMounts[0]["comments"].erase(1); }, false},
        {"an edit one millisecond later", [](DataBundle& b) { b.tasks[0].updatedAt = b.tasks[0].updatedAt->addMilliseconds(1); }, false},
        {"another attachment", [](DataBundle& b) { b.tasks[1].attachments[0] = TaskAttachment::make(QStringLiteral("图.png"), QStringLiteral("/p"), 5); }, false},
        {"a task deleted", [](DataBundle& b) { b.tasks.removeLast(); }, false},
        {"a setting", [](DataBundle& b) { b.focusWorkMinutes = 25; }, false},
    };
    for (const auto& c : cases) {
        // Starting again from base keeps the changes of one case out of the next.
        DataBundle changed = base;
        // Attachment records are shared between copies: the cases replace them, never edit them.
        c.change(changed);
        // Comparing the outcome with c.same checks both directions in one loop: the rows with true
        // catch a revision that takes in too much, those with false one that leaves too much out.
        EXPECT_EQ(WebDavSync::localRevisionOf(changed) == revision, c.same) << c.name;
    }
}

// The rows cover text that is no JSON object, a revision that is missing, empty, null or not valid
// UTF-8, and a "bytes" that is no number. The last kind is refused as a whole even though its
// revision "r" is usable.
TEST(WebDavSyncTables, ManifestsReadAsAbsent)
{
    const char* absent[] = {
        "",
        "[]",
        "\"x\"",
        "{",
        "{\"updatedAt\":\"2026-01-01T00:00:00.000\"}",
        "{\"revision\":\"\"}",
        "{\"revision\":null}",
        "{\"revision\":\"r\",\"bytes\":\"12\"}",
        "{\"revision\":\"r\",\"bytes\":true}",
        "{\"revision\":\"r\",\"bytes\":[1]}",
        "{\"revision\":\"r\xff\"}",
    };
    for (const char* text : absent) {
        EXPECT_FALSE(RemoteManifest::decode(QByteArray(text))) << text;
    }
}

// A usable revision carries a manifest past flaws elsewhere: 12.9 bytes are cut to 12, an
// unreadable time becomes 1 January 1970, and a missing deviceId is read as empty.
TEST(WebDavSyncTables, ManifestReadsLenientlyAndWritesCompactly)
{
    // Of the five device entries two remain: "B", and the number 5 read as the text "5". The one
    // without an id, the one with an empty id and the bare 7 are dropped.
    const QByteArray text =
        "{\"revision\":\"abc-3\",\"updatedAt\":\"not a time\",\"bytes\":12.9,\"devices\":["
        "{\"deviceId\":\"B\",\"name\":\"电脑\",\"updatedAt\":\"2026-12-13T17:20:37.123456\",\"revision\":\"r\"},"
        "{\"name\":\"no id\"},{\"deviceId\":\"\"},7,"
        "{\"deviceId\":5}]}";
    const std::optional<RemoteManifest> m = RemoteManifest::decode(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->revision, QStringLiteral("abc-3"));
    EXPECT_EQ(m->updatedAt, DateTime::local(1970, 1, 1));
    EXPECT_EQ(m->deviceId, QString());
    EXPECT_EQ(m->bytes, 12);
    // A wrong count has to end the test here, before devices[0] and devices[1] are indexed.
    ASSERT_EQ(m->devices.size(), 2);
    EXPECT_EQ(m->devices[0].deviceId, QStringLiteral("B"));
    EXPECT_EQ(m->devices[0].updatedAt, DateTime::local(2026, 12, 13, 17, 20, 37, 123, 456));
    EXPECT_EQ(m->devices[1].deviceId, QStringLiteral("5"));
    EXPECT_EQ(m->devices[1].updatedAt, DateTime::local(1970, 1, 1));

    // A "devices" that is not a list costs just the list. The manifest itself still decodes, which
    // the dereference relies on.
    EXPECT_FALSE(RemoteManifest::decode("{\"revision\":\"r\",\"devices\":{}}")->devices.size());

    RemoteManifest out;
    out.revision = QStringLiteral("r");
    out.updatedAt = DateTime::local(2026, 12, 13, 17, 20, 37, 123, 456);
    out.deviceId = QStringLiteral("A");
    out.bytes = 42;
    out.devices.append(DeviceStamp{QStringLiteral("A"), QStringLiteral("电脑"), out.updatedAt, QStringLiteral("r")});
    // The exact text pins the order of the keys, the lack of spaces, the six-digit fraction and
    // Chinese written as itself rather than as escapes.
    EXPECT_EQ(QString::fromUtf8(out.encode()),
              QStringLiteral("{\"revision\":\"r\",\"updatedAt\":\"2026-12-13T17:20:37.123456\",\"deviceId\":\"A\","
                             "\"bytes\":42,\"devices\":[{\"deviceId\":\"A\",\"name\":\"电脑\","
                             "\"updatedAt\":\"2026-12-13T17:20:37.123456\",\"revision\":\"r\"}]}"));
    EXPECT_EQ(RemoteManifest::decode(out.encode()), out);
}

// A remote name is eight hex digits, "_" and the sanitized last part of the path. Both spellings
// of C:/a/b c.txt give 96aea2ea, so a backslash counts as a slash for the digits as well as for
// the split.
TEST(WebDavFilesTables, RemoteNames)
{
    const QString x70(70, QLatin1Char('x'));
    const struct {
        QString path;
        QString name;
    } cases[] = {
        {QStringLiteral("abc"), QStringLiteral("ae1e997d_abc")},
        {QStringLiteral("C:\\a\\b c.txt"), QStringLiteral("96aea2ea_b_c.txt")},
        {QStringLiteral("C:/a/b c.txt"), QStringLiteral("96aea2ea_b_c.txt")},
        {QStringLiteral("报告.pdf"), QStringLiteral("233de55c_报告.pdf")},
        {QStringLiteral("/d/"), QString()},
    };
    for (const auto& c : cases) {
        // An empty name marks the path that ends in a slash: no last part is left, "file" takes
        // its place, and just that ending is checked.
        if (c.name.isEmpty()) {
            EXPECT_TRUE(WebDavFiles::remoteNameOf(c.path).endsWith(QStringLiteral("_file")));
            continue;
        }
        EXPECT_EQ(WebDavFiles::remoteNameOf(c.path), c.name) << c.path.toStdString();
    }

    // Chinese letters and the dot are kept, while the brackets, space, slash and question mark
    // here become "_". The result is held to 60 UTF-16 units with the extension inside them: 70
    // x's and ".pdf" give 56 + 4. A name of exactly 60 units passes unchanged.
    const struct {
        QString in;
        QString out;
    } names[] = {
        {QStringLiteral("报告(终稿).docx"), QStringLiteral("报告_终稿_.docx")},
        {QString(), QStringLiteral("file")},
        {QStringLiteral("a b/c?d"), QStringLiteral("a_b_c_d")},
        {x70 + QStringLiteral(".pdf"), QString(56, QLatin1Char('x')) + QStringLiteral(".pdf")},
        // An "extension" longer than eight units, or a leading dot, is no extension.
        {x70 + QStringLiteral(".verylongext"), x70.left(60)},
        {QLatin1Char('.') + x70, (QLatin1Char('.') + x70).left(60)},
        {QString(60, QLatin1Char('y')), QString(60, QLatin1Char('y'))},
    };
    for (const auto& c : names) {
        EXPECT_EQ(WebDavFiles::sanitize(c.in), c.out) << c.in.toStdString();
    }
}

// A long name is cut between two characters as the reader sees them, wherever the cut falls: the
// name part stays whole characters (it survives UTF-8 and back unchanged), it is what the name
// begins with, at most one character shorter than 60 units allow, and a character that needs
// more than one unit (a pair of surrogates, a letter with its marks, a flag, a sequence of
// emoji joined into one) is kept whole or left out whole.
TEST(WebDavFilesTables, LongNamesAreCutBetweenCharacters)
{
    const QString grin = QStringLiteral("😀");                       // one pair
    const QString accented = QStringLiteral("e\u0301\u0302");        // a letter and two marks
    const QString flag = QStringLiteral("🇨🇳");                     // two pairs, one flag
    const QString family = QStringLiteral("👨\u200d👩\u200d👧");     // three emoji joined, 8 units
    // The character travels with the name because the length a cut may lose depends on it: 2, 3, 4
    // or 8 units.
    struct Cut {
        QString name;
        QString extension;
        QString character;
    };
    std::vector<Cut> cases;
    for (const QString& character : {grin, accented, flag, family}) {
        // The character at every position around the cut, with an extension and without.
        for (int lead = 44; lead <= 62; ++lead) {
            // The limit falls after unit 56 with ".pdf" and after unit 60 without, so leads from
            // 44 to 62 put it among the x's, inside a character and between two, for both forms.
            for (const QString& extension : {QStringLiteral(".pdf"), QString()}) {
                QString name = QString(lead, QLatin1Char('x'));
                // At 80 units or more the name is over the limit, so a cut has to happen.
                while (name.size() < 80) {
                    name += character;
                }
                cases.push_back({name + extension, extension, character});
            }
        }
    }
    for (const Cut& c : cases) {
        const QString out = WebDavFiles::sanitize(c.name);
        const QString head = out.left(out.size() - c.extension.size());
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_LE(out.size(), 60);
        // A character that does not fit is dropped whole, which loses at most its length less one.
        // The family after 49 x's with ".pdf": 49 + 8 = 57 is over 56, so the result has 49 + 4 =
        // 53 units, just above 60 - 8 = 52.
        EXPECT_GT(out.size(), 60 - c.character.size());
        EXPECT_TRUE(out.endsWith(c.extension));
        EXPECT_TRUE(c.name.startsWith(head));
        // Half of a surrogate pair has no UTF-8 form, so the round trip would not give it back.
        EXPECT_EQ(QString::fromUtf8(out.toUtf8()), out) << "a character was cut in two";
        // Whatever follows the x's is a run of whole characters.
        QString rest = head.mid(head.indexOf(c.character.left(1)) < 0 ? head.size() : head.indexOf(c.character.left(1)));
        // rest begins at the character's first unit, or is empty if the cut fell among the x's.
        // Taking off whole copies must use it up; an accented letter cut after its first mark
        // would leave "e" and that mark behind.
        while (rest.startsWith(c.character)) {
            rest = rest.mid(c.character.size());
        }
        EXPECT_TRUE(rest.isEmpty()) << "left over: " << rest.toStdString();
        // This limit is in bytes. A UTF-16 unit takes at most 3 in UTF-8, so 60 units and the nine
        // characters in front need no more than 189.
        EXPECT_LE(WebDavFiles::remoteNameOf(QStringLiteral("/a/") + c.name).toUtf8().size(), 255);
    }

    // A first character longer than the limit is cut between its code points, never inside a
    // pair; half of a pair in a name is no character and becomes "_".
    const QString marks = QStringLiteral("a") + QString(70, QChar(0x0301));
    // "a" and its 70 marks are one character of 71 units, so leaving it out whole would leave no
    // name.
    EXPECT_EQ(WebDavFiles::sanitize(marks), marks.left(60));
    // The "b" keeps the two halves from forming a pair, so each is replaced by itself.
    EXPECT_EQ(WebDavFiles::sanitize(QStringLiteral("a") + QChar(0xd83d) + QStringLiteral("b") + QChar(0xde00)),
              QStringLiteral("a_b_"));
}

// The unit follows from the byte count before rounding: 1048575 is one short of a megabyte, and
// 1023.999 then prints as "1024.0 KB". KB and MB get one decimal, GB two.
TEST(WebDavFilesTables, FormatBytes)
{
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},           {1023, "1023 B"},       {1024, "1.0 KB"},        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {52428800, "50.0 MB"}, {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebDavFiles::formatBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    }
}

// Both decoders keep the entries they can turn into their own type: "12" is a number in the index
// and text in the map, and 3.7 becomes 3 or "3.7". Text that is no JSON object gives an empty
// result instead of an error.
TEST(WebDavFilesTables, DecodeIndexAndMap)
{
    using Index = WebDavFiles::Index;
    using Map = WebDavFiles::StringMap;
    // The index drops true and "n", which give no number; the empty string and null are dropped
    // from both.
    const struct {
        const char* text;
        Index index;
        Map map;
    } cases[] = {
        {"{\"x\":\"12\",\"y\":true}", Index{{QStringLiteral("x"), 12}}, Map{{QStringLiteral("x"), QStringLiteral("12")}, {QStringLiteral("y"), QStringLiteral("true")}}},
        {"[1,2]", {}, {}},
        {"", {}, {}},
        {"not json", {}, {}},
        {"{\"a\":3.7,\"b\":\"\",\"c\":null,\"d\":\"n\"}", Index{{QStringLiteral("a"), 3}}, Map{{QStringLiteral("a"), QStringLiteral("3.7")}, {QStringLiteral("d"), QStringLiteral("n")}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebDavFiles::decodeIndex(QString::fromUtf8(c.text)), c.index) << c.text;
        EXPECT_EQ(WebDavFiles::decodeMap(QString::fromUtf8(c.text)), c.map) << c.text;
    }
    const Index index{{QStringLiteral("ae1e997d_报告.pdf"), 5}};
    EXPECT_EQ(WebDavFiles::encodeIndex(index), QStringLiteral("{\"ae1e997d_报告.pdf\":5}"));
    EXPECT_EQ(WebDavFiles::decodeIndex(WebDavFiles::encodeIndex(index)), index);
    // An empty map is written as "{}", not as empty text.
    EXPECT_EQ(WebDavFiles::encodeStringMap({}), QStringLiteral("{}"));
}

}  // namespace
