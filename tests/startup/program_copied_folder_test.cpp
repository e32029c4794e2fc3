// The student's data folder copied whole to a new computer: another home path and, where the test
// may (as root, as CI runs), another owner, the copy handed to that user and the program run as
// that user. The real program starts on the copy; afterwards every attachment of a task, a step
// and a course opens from the new attachment folder (the records written on the old computer,
// one of them by the Windows build, now name the files where they are), and the settings are as
// they were. A second start finds nothing left to rewrite.

#include "../common/test_time_scale.h"
#include "common/program_env.h"
#include "common/test_support.h"
#include "database/db_test_env.h"
#include "mod/course_mount_store.h"
#include "model/course_mount.h"
#include "model/task_attachment_path.h"
#include "program_run.h"
#include "utils/json.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The account the copy belongs to on the new computer.
constexpr int kNewOwner = 4242;

struct File {
    const char* name;
    const char* bytes;
};
const File kReport{"1715000000000000_实验报告 (终稿).pdf", "%PDF report"};
const File kNotes{"1715000000000001_notes.txt", "chapter one notes"};
const File kSlides{"1715000000000002_slides.pdf", "%PDF slides"};
const File kWindows{"1715000000000003_小组分工.docx", "docx from the Windows build"};

const QList<CourseIdMap> kMapping{{QStringLiteral("MATH1001"), QStringLiteral("MATH1001H"), QStringLiteral("荣誉班")}};

// The old computer's data: three records naming its attachment folder, one written by the
// Windows build, and settings away from their defaults.
void writeOldComputer(const QString& data)
{
    const QString folder = data + QStringLiteral("/task_attachments");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const File& f : {kReport, kNotes, kSlides, kWindows}) {
        QFile file(folder + QLatin1Char('/') + QString::fromUtf8(f.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
    }
    const auto at = [&](const File& f) { return folder + QLatin1Char('/') + QString::fromUtf8(f.name); };
    StoreOnDisk store(data);
    DatabaseHelper& db = store.db();
    const DateTime now = DateTime::local(2026, 5, 6, 14, 3);
    Task report(now.addDays(2), now.addDays(2), now.addDays(1));
    report.uid = QStringLiteral("t-report");
    report.summary = QStringLiteral("交报告");
    report.attachments.append(TaskAttachment::make(QStringLiteral("实验报告 (终稿).pdf"), at(kReport), 11));
    SubTask chapter(QStringLiteral("第一章"), {}, {}, std::nullopt, std::nullopt);
    chapter.attachments.append(TaskAttachment::make(QStringLiteral("notes.txt"), at(kNotes), 17));
    report.subtasks.append(chapter);
    Task group(now.addDays(3), now.addDays(3), now.addDays(2));
    group.uid = QStringLiteral("t-group");
    group.summary = QStringLiteral("小组作业");
    group.attachments.append(TaskAttachment::make(
        QStringLiteral("小组分工.docx"),
        QStringLiteral("C:\\Users\\李同学\\AppData\\Roaming\\Miravet\\task_attachments\\") + QString::fromUtf8(kWindows.name), 27));
    runTask(db.setTaskList({report, group}));
    CourseMount mount(QStringLiteral("MATH1001"), {TaskAttachment::make(QStringLiteral("slides.pdf"), at(kSlides), 11)});
    runTask(DatabaseHelper::putAndWait(db.courseMountBox(), mount.courseId, courseMountJsonToValue(mount.toMap())));
    runTask(db.setBrightnessMode(BrightnessMode::dark));
    db.setFocusWorkMinutes(45);
    db.setReminderLeadMinutes(10);
    runTask(db.setHideHomeGpa(true));
    runTask(db.setCourseIdMappingList(kMapping));
}

bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to)) {
        return false;
    }
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

// Starts the program on the new home (as the new owner where it is one) and reads its console
// until `until` has appeared, or the window's first frame plus a few seconds when nothing is given.
QString startOn(const QProcessEnvironment& env, bool asOwner, const QString& until)
{
    QProcess program;
    program.setProcessEnvironment(env);
    if (asOwner) {
        program.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kNewOwner), QStringLiteral("--regid=%1").arg(kNewOwner),
                                                  QStringLiteral("--clear-groups"), QStringLiteral(MIRAVET_REAL_HOST)});
    } else {
        program.start(QStringLiteral(MIRAVET_REAL_HOST), QStringList{});
    }
    EXPECT_TRUE(program.waitForStarted(stateWaitMs()));
    QString log;
    QElapsedTimer timer;
    timer.start();
    const QString frame = QStringLiteral("[boot] app frame");
    while (timer.elapsed() < stateWaitMs() && program.state() != QProcess::NotRunning &&
           !(log.contains(frame) && (until.isEmpty() || log.contains(until)))) {
        program.waitForReadyRead(100);
        log += QString::fromUtf8(program.readAllStandardError());
    }
    program.terminate();
    if (!program.waitForFinished(stateWaitMs())) {
        program.kill();
        program.waitForFinished();
    }
    log += QString::fromUtf8(program.readAllStandardError());
    return log;
}

// Whether the new owner can run the program where it was built: a checkout in a folder only its
// owner may enter (a home folder, a private scratch folder) keeps the program and its libraries
// from any other account, and the copy then keeps its owner.
bool newOwnerReachesTheProgram()
{
    QProcess ldd;
    ldd.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kNewOwner), QStringLiteral("--regid=%1").arg(kNewOwner),
                                         QStringLiteral("--clear-groups"), QStringLiteral("ldd"), QStringLiteral(MIRAVET_REAL_HOST)});
    if (!ldd.waitForFinished(stateWaitMs())) {
        ldd.kill();
        ldd.waitForFinished();
        return false;
    }
    const QByteArray out = ldd.readAllStandardOutput() + ldd.readAllStandardError();
    return ldd.exitStatus() == QProcess::NormalExit && ldd.exitCode() == 0 && !out.contains("not found");
}

}  // namespace

TEST(ProgramCopiedDataFolder, EveryAttachmentOpensAndTheSettingsAreWhole)
{
    ScratchDir root;
    // The new owner passes through to its own home.
    QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    const QString oldHome = root.path() + QStringLiteral("/home/li");
    const QString newHome = root.path() + QStringLiteral("/users/zhang.san");
    ASSERT_TRUE(QDir().mkpath(oldHome));
    ASSERT_TRUE(QDir().mkpath(newHome));
    QFile::setPermissions(root.path() + QStringLiteral("/users"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                    QFile::ExeGroup | QFile::ExeOther);
    const QString oldData = oldHome + QStringLiteral("/data/Miravet");
    const QString newData = newHome + QStringLiteral("/data/Miravet");
    writeOldComputer(oldData);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(copyTree(oldData, newData));
    QDir(oldHome).removeRecursively();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), newHome);
    for (const auto& [variable, folder] : {std::pair{"XDG_DOCUMENTS_DIR", "Documents"}, {"TMPDIR", "tmp"},
                                           {"XDG_RUNTIME_DIR", "run"}, {"XDG_CONFIG_HOME", "config"},
                                           {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}}) {
        const QString path = newHome + QLatin1Char('/') + QString::fromLatin1(folder);
        QDir().mkpath(path);
        env.insert(QString::fromLatin1(variable), path);
    }
    QFile::setPermissions(newHome + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const bool asOwner = ::geteuid() == 0 && newOwnerReachesTheProgram();
    if (asOwner) {
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kNewOwner), newHome});
        ASSERT_TRUE(chown.waitForFinished(stateWaitMs()));
        ASSERT_EQ(chown.exitCode(), 0) << chown.readAllStandardError().toStdString();
    } else {
        std::cerr << "not root, or the program lies where another account may not enter: the copy keeps its owner "
                     "(the home path still differs)\n";
    }

    const QString followed = QStringLiteral("[boot] 已让 4 个附件记录指向本机附件文件夹里的同名文件");
    const QString first = startOn(env, asOwner, followed);
    EXPECT_TRUE(first.contains(QStringLiteral("[boot] 已读取待办 2 条"))) << first.toStdString();
    EXPECT_TRUE(first.contains(followed)) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("数据无法打开"))) << first.toStdString();

    const QString second = startOn(env, asOwner, QString());
    EXPECT_TRUE(second.contains(QStringLiteral("[boot] 已读取待办 2 条"))) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("[boot] 已让"))) << second.toStdString();

    // What the new computer holds: each record names its file in the new attachment folder, and
    // the file there opens with its bytes.
    const QString folder = newData + QStringLiteral("/task_attachments");
    const auto opens = [&](const TaskAttachment& a, const File& f) {
        EXPECT_EQ(a.path, QFileInfo(folder + QLatin1Char('/') + QString::fromUtf8(f.name)).canonicalFilePath()) << f.name;
        const std::optional<QString> file = resolveTaskAttachmentPath(a.path, folder, QString());
        ASSERT_TRUE(file) << f.name;
        QFile in(*file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << f.name;
        EXPECT_EQ(in.readAll(), QByteArray(f.bytes)) << f.name;
    };
    StoreOnDisk store(newData);
    const QList<Task> tasks = store.db().getTaskList();
    ASSERT_EQ(tasks.size(), 2);
    for (const Task& t : tasks) {
        ASSERT_EQ(t.attachments.size(), 1);
        if (t.uid == QStringLiteral("t-report")) {
            opens(*t.attachments[0], kReport);
            ASSERT_EQ(t.subtasks.size(), 1);
            ASSERT_EQ(t.subtasks[0].attachments.size(), 1);
            opens(*t.subtasks[0].attachments[0], kNotes);
        } else {
            opens(*t.attachments[0], kWindows);
        }
    }
    const auto entries = DatabaseHelper::entries(store.db().courseMountBox());
    ASSERT_EQ(entries.size(), 1u);
    const Json json = courseMountValueToJson(*entries[0].second);
    const CourseMount mount = CourseMount::fromMap(QStringLiteral("MATH1001"), &json);
    ASSERT_EQ(mount.attachments.size(), 1);
    opens(*mount.attachments[0], kSlides);

    EXPECT_EQ(store.db().getBrightnessMode(), BrightnessMode::dark);
    EXPECT_EQ(store.db().getFocusWorkMinutes(), 45);
    EXPECT_EQ(store.db().getReminderLeadMinutes(), 10);
    EXPECT_TRUE(store.db().getHideHomeGpa());
    const QList<CourseIdMap> mapping = store.db().getCourseIdMappingList();
    ASSERT_EQ(mapping.size(), 1);
    EXPECT_EQ(mapping[0].id1, kMapping[0].id1);
    EXPECT_EQ(mapping[0].id2, kMapping[0].id2);
    EXPECT_EQ(mapping[0].comment, kMapping[0].comment);
}
