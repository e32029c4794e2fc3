/*
 * Tests how an attachment's path or folder name tells whether two computers hold the same file.
 * Two helpers build the paths a copy would get when fetched from the WebDAV folder or from a peer,
 * and the tables feed these, singly or nested, to AttachmentLineage together with the expected
 * verdict. The last test goes one level up: it writes real files, builds HeldFiles from records of
 * them, and checks which paths of a DataBundle are rewritten in place. The expected names come
 * from WebDavFiles itself, so the tests follow its naming rules rather than spelling them out.
 */
#include "common/qt_print.h"

#include "mod/backup/data_bundle.h"
#include "mod/backup/held_files.h"
#include "mod/sync/webdav_files.h"
#include "model/task_attachment_path.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Attachment folders on three computers. Each ends in its separator because the helpers append the
// file name directly; the third uses backslashes, so lineage is also read from a Windows path.
const QString kLaptop = QStringLiteral("/home/l/.local/share/Miravet/task_attachments/");
const QString kDesk = QStringLiteral("/home/d/.local/share/Miravet/task_attachments/");
const QString kThird = QStringLiteral("C:\\Users\\t\\AppData\\Miravet\\task_attachments\\");
// The file as the laptop attached it.
const QString kOriginal = kLaptop + QStringLiteral("1690000000000000_讲义.pdf");
// A name longer than a copy keeps whole, and another file whose name begins alike.
const QString kLong = kLaptop + QStringLiteral("1690000000000003_2024春季学期高等数学第十二讲多元函数微分学及其应用课后习题与参考答案完整版本第二次修订稿.pdf");
// Differs from kLong only in the last digit of the stamp (4 against 3) and in one character near
// the end, 三 for 二. Once a cut drops the tail, the stamp is all that tells the two apart.
const QString kLongOther = kLaptop + QStringLiteral("1690000000000004_2024春季学期高等数学第十二讲多元函数微分学及其应用课后习题与参考答案完整版本第三次修订稿.pdf");

// The path a computer gives a file it downloads: its own stamp, then the whole remote name. The
// stamp is fixed, so two fetches of one file into one folder give the same path.
QString fetchedFromFolder(const QString& folder, const QString& sentFrom)
{
    return folder + QStringLiteral("1700000000000001_") + WebDavFiles::remoteNameOf(sentFrom);
}

// The path a computer gives a file received over the LAN: its own stamp, then the sanitised last
// part of the peer's path. The peer's own stamp stays inside the name, so kOriginal ends in
// 1700000000000002_ followed by the sanitised form of 1690000000000000_讲义.pdf.
QString fetchedFromPeer(const QString& folder, const QString& peerPath)
{
    // The later of the two separators wins, so paths of either style work. With neither present
    // both searches give -1, and adding 1 makes the cut start at 0, keeping the whole string.
    const QString name = peerPath.mid(std::max(peerPath.lastIndexOf(QLatin1Char('/')), peerPath.lastIndexOf(QLatin1Char('\\'))) + 1);
    return folder + QStringLiteral("1700000000000002_") + WebDavFiles::sanitize(name);
}

// Whether a record from another computer names the file a record here names, for every way a
// copy is made, and never for another file of the same name.
TEST(HeldFilesTest, ACopyIsKnownByTheNameItCameUnder)
{
    // Same visible name as kOriginal, but the stamp ends in 9 instead of 0. The rows that use it
    // must come out false, which a comparison of visible names alone would fail.
    const QString other = kLaptop + QStringLiteral("1690000000000009_讲义.pdf");
    const QString report = kLaptop + QStringLiteral("1690000000000000_期末 报告(终稿).docx");
    // originHere is the remote name that the record here is known to have come from, and is empty
    // in all rows but one. That row's local path ends in 1_x, which carries nothing of the
    // original, so only originHere can link the two.
    const struct {
        const char* name;
        QString incoming;
        QString here;
        QString originHere;
        bool same;
    } cases[] = {
        {"the desk's copy from the folder, at the laptop", fetchedFromFolder(kDesk, kOriginal), kOriginal, {}, true},
        {"the laptop's original, at the desk that fetched it", kOriginal, fetchedFromFolder(kDesk, kOriginal), {}, true},
        {"two copies from the folder", fetchedFromFolder(kThird, kOriginal), kDesk + QStringLiteral("1_x"),
         WebDavFiles::remoteNameOf(kOriginal), true},
        {"the desk's copy from the laptop over the LAN, at the laptop", fetchedFromPeer(kDesk, kOriginal), kOriginal, {}, true},
        {"the laptop's original, at the desk that fetched it over the LAN", kOriginal, fetchedFromPeer(kDesk, kOriginal), {}, true},
        {"a name the copy had to sanitise", fetchedFromPeer(kDesk, report), report, {}, true},
        {"a LAN copy of a copy from the folder", fetchedFromPeer(kThird, fetchedFromFolder(kDesk, kOriginal)), kOriginal, {}, true},
        {"a copy of an earlier build (the name part only)",
         kDesk + QStringLiteral("1700000000000003_") + WebDavFiles::sanitize(QStringLiteral("1690000000000000_讲义.pdf")), kOriginal, {}, true},
        {"another file of the same name", other, kOriginal, {}, false},
        {"a copy of another file of the same name", fetchedFromFolder(kDesk, other), kOriginal, {}, false},
        {"a LAN copy of another file of the same name", fetchedFromPeer(kDesk, other), kOriginal, {}, false},
        {"two copies made elsewhere, over the LAN and from the folder", fetchedFromPeer(kThird, kOriginal),
         fetchedFromFolder(kDesk, kOriginal), {}, true},
        {"a LAN copy of a LAN copy of a long name, cut shorter", fetchedFromPeer(kThird, fetchedFromPeer(kDesk, kLong)), kLong, {}, true},
        {"another file of a long name that begins alike", fetchedFromPeer(kDesk, kLongOther), kLong, {}, false},
        {"two copies made elsewhere of two files of one name", fetchedFromPeer(kThird, other), fetchedFromFolder(kDesk, kOriginal), {},
         false},
        {"two originals named by a date", kDesk + QStringLiteral("1690000000000005_20231015_report.pdf"),
         kLaptop + QStringLiteral("1690000000000006_20231015_report.pdf"), {}, false},
        {"a copy from the folder of the other date-named file",
         fetchedFromFolder(kDesk, kLaptop + QStringLiteral("1690000000000005_20231015_report.pdf")),
         kLaptop + QStringLiteral("1690000000000006_20231015_report.pdf"), {}, false},
    };
    // The row's name is attached to a failure, and EXPECT lets the remaining rows run, so one pass
    // shows each row that breaks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AttachmentLineage::sameFile(AttachmentLineage::of(c.incoming), AttachmentLineage::of(c.here), c.originHere), c.same);
    }
}

// Here one side is a bare remote name with no folder, as a listing would give it, so it goes to
// isCopyOfRemote as it stands and only the local path is turned into a lineage.
TEST(HeldFilesTest, AFileOfTheFolderIsKnownAsTheCopyItIs)
{
    const QString other = kLaptop + QStringLiteral("1690000000000009_讲义.pdf");
    // These copies serve on both sides of the table: as the file held here, and as the source from
    // which a remote name is made.
    const QString lanCopy = fetchedFromPeer(kDesk, kOriginal);
    const QString longCopy = fetchedFromPeer(kDesk, kLong);
    const struct {
        const char* name;
        QString remote;
        QString here;
        bool same;
    } cases[] = {
        {"sent from the original, held as it", WebDavFiles::remoteNameOf(kOriginal), kOriginal, true},
        {"sent from the original, held as a LAN copy", WebDavFiles::remoteNameOf(kOriginal), lanCopy, true},
        {"sent from a LAN copy, held as the original", WebDavFiles::remoteNameOf(lanCopy), kOriginal, true},
        {"sent from a copy fetched from the folder", WebDavFiles::remoteNameOf(fetchedFromFolder(kDesk, kOriginal)), kOriginal, true},
        {"another file of the same name", WebDavFiles::remoteNameOf(other), kOriginal, false},
        {"another file of the same name, held as a LAN copy", WebDavFiles::remoteNameOf(other), lanCopy, false},
        {"a long name, sent from a LAN copy (cut shorter), held as the original", WebDavFiles::remoteNameOf(longCopy), kLong, true},
        {"a long name, sent from the original, held as a LAN copy", WebDavFiles::remoteNameOf(kLong), longCopy, true},
        {"another file of a long name that begins alike", WebDavFiles::remoteNameOf(fetchedFromPeer(kDesk, kLongOther)), kLong, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AttachmentLineage::isCopyOfRemote(c.remote, AttachmentLineage::of(c.here)), c.same);
    }
}

// A bundle's records of files held here are pointed at the records here, a task's, a step's and
// a course's alike; a record of another size, or of a file not held here, keeps its path.
TEST(HeldFilesTest, ABundleKeepsThePathsOfTheFilesHeldHere)
{
    // The folder comes without a trailing separator, so one is added wherever a path is built from
    // it. The test needs it on disk, as the held files are really written there.
    const QString folder = taskAttachmentFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString held = fetchedFromFolder(folder + QLatin1Char('/'), kOriginal);
    const QString heldCourse = fetchedFromPeer(folder + QLatin1Char('/'), kLaptop + QStringLiteral("1690000000000001_课件.pdf"));
    // Each file gets exactly 10 bytes, the size its record below states. Opening for writing
    // truncates, so a leftover from an earlier run does not change the size, and the QFile closes
    // at the end of each pass, before HeldFiles is built.
    for (const QString& path : {held, heldCourse}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
    }
    // The third record has the right size but no file was written for it, so a record alone must
    // not count as held.
    const HeldFiles here({AttachmentRecord{QStringLiteral("讲义.pdf"), held, 10, {}},
                          AttachmentRecord{QStringLiteral("课件.pdf"), heldCourse, 10, {}},
                          AttachmentRecord{QStringLiteral("gone.pdf"), folder + QStringLiteral("/1_gone.pdf"), 10, {}}},
                         {});

    DataBundle bundle;
    Task t(DateTime::local(2026, 1, 1), DateTime::local(2026, 1, 1), DateTime::local(2026, 1, 1));
    // The name differs from the held record's 讲义.pdf while path and size agree, so the match has
    // to come from the path.
    t.attachments.append(TaskAttachment::make(QStringLiteral("改名.pdf"), kOriginal, 10));
    // A copy of the same original, but its size of 11 against the held 10 must keep it from
    // matching.
    t.attachments.append(TaskAttachment::make(QStringLiteral("讲义.pdf"), fetchedFromFolder(kThird, kOriginal), 11));
    t.subtasks.append(SubTask(QStringLiteral("步骤"), QString(), QString(), std::nullopt, std::nullopt));
    // Came over the LAN on the third computer, while the file here came from the folder. Neither
    // path is the original's, so they meet only through the stamp and name both carry.
    t.subtasks[0].attachments.append(TaskAttachment::make(QStringLiteral("讲义.pdf"), fetchedFromPeer(kThird, kOriginal), 10));
    t.subtasks[0].attachments.append(TaskAttachment::make(QStringLiteral("gone.pdf"), kLaptop + QStringLiteral("1_gone.pdf"), 10));
    bundle.tasks = {t};
    // Course attachments are plain JSON rather than TaskAttachment objects, so the path goes in as
    // a std::string and is converted back for the check at the end.
    bundle.courseMounts = {Json{{"courseId", "CS1"},
                                {"attachments", Json::array({Json{{"name", "课件.pdf"},
                                                                  {"path", toStdString(kLaptop + QStringLiteral("1690000000000001_课件.pdf"))},
                                                                  {"size", 10}}})},
                                {"comments", Json::array()}}};

    // The three are the renamed task attachment, the step's first attachment and the course file.
    // The attachment of size 11 and gone.pdf are not counted.
    EXPECT_EQ(here.keepLocalPaths(bundle), 3);
    const Task& kept = bundle.tasks[0];
    EXPECT_EQ(kept.attachments[0]->path, held);
    // Only the path is replaced; the name given on the other computer survives.
    EXPECT_EQ(kept.attachments[0]->name, QStringLiteral("改名.pdf"));
    EXPECT_EQ(kept.attachments[1]->path, fetchedFromFolder(kThird, kOriginal)) << "another size is another file";
    EXPECT_EQ(kept.subtasks[0].attachments[0]->path, held);
    EXPECT_EQ(kept.subtasks[0].attachments[1]->path, kLaptop + QStringLiteral("1_gone.pdf")) << "a file not here is fetched";
    EXPECT_EQ(toQString(bundle.courseMounts[0]["attachments"][0]["path"].get<std::string>()), heldCourse);
}

}  // namespace
