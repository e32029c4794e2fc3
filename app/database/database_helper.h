#pragma once

#include "database/bounded_wait.h"
#include "database/secure_store.h"
#include "database/sync_secrets.h"
#include "model/course_id_map.h"
#include "model/focus_session.h"
#include "model/fuse.h"
#include "model/option.h"
#include "model/period.h"
#include "model/scholar.h"
#include "model/task.h"
#include "utils/date_time.h"

#include <quarn/box_impl.h>
#include <quarn/quarn_impl.h>

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// A stored value of another kind than its key holds, a box write that failed, a box used before
// init: the database layer's failures.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A change the disk refused (full, read-only, closed to the program). It is not on the disk yet,
// but nothing of it is lost: PendingWrites keeps it, the program reads it as stored, and it is
// written as soon as the disk takes it. what() tells the student so (DiskTrouble::changeKept).
class DatabaseWriteKept : public DatabaseError {
public:
    explicit DatabaseWriteKept(int osError);
    int osError() const { return m_osError; }

private:
    int m_osError;
};

// A box is held by another running instance of the program. Nothing was moved or deleted; the
// program should tell the user it is already running and stop.
class DatabaseAlreadyRunningError : public DatabaseError {
public:
    explicit DatabaseAlreadyRunningError(const QString& boxName);
    const QString& boxName() const { return m_boxName; }

private:
    QString m_boxName;
};

// A box whose file holds an intact record (its checksum matches) that this build cannot decode:
// one a later build wrote (a record kind or an enumeration member this one lacks), or one written
// wrongly. That is not damage: nothing of the box is moved, cut or written, and the program stops
// with what() for the student, who can open the data with the build that wrote them.
class DatabaseUnreadableBoxError : public DatabaseError {
public:
    DatabaseUnreadableBoxError(const QString& boxName, bool newerBuild, const std::string& detail);
    const QString& boxName() const { return m_boxName; }
    // The record is of a kind or member this build does not know (rather than one it knows but
    // cannot read).
    bool newerBuild() const { return m_newerBuild; }
    // The store's own (English) text, for the log.
    const std::string& detail() const { return m_detail; }

private:
    QString m_boxName;
    bool m_newerBuild;
    std::string m_detail;
};

// A box file the program may not read or write (copied in by another user, say): nothing was
// moved; what() names the data and the folder.
class DatabaseNoPermissionError : public DatabaseError {
public:
    DatabaseNoPermissionError(const QString& boxName, const QString& folder);
    const QString& boxName() const { return m_boxName; }

private:
    QString m_boxName;
};

// The data folder's file system takes no locks (a network disk without its lock service): the
// program cannot keep a second copy of itself from writing the same boxes, so it opens none.
// Nothing was moved; what() says the folder must be on a disk with file locks.
class DatabaseNoLocksError : public DatabaseError {
public:
    // (The page that shows it names the folder.)
    DatabaseNoLocksError();
};

// The time limits of the opener and of every secure-store call.
struct DatabaseLimits {
    std::chrono::milliseconds firstOpen{8000};
    std::chrono::milliseconds reopen{10000};
    std::chrono::milliseconds secureStore{3000};
};

using BoxPtr = std::shared_ptr<quarn::BoxImpl>;

// The one gateway to the program's stores: eleven boxes in the program's data folder and the secure
// store. Start-up constructs one, registers it as "db" and awaits init before anything reads
// stored data. Getters answer from memory at once; setters complete when the box has written.
class DatabaseHelper {
public:
    // Box names, in the order init opens them.
    static constexpr const char* kOptionsBox = "dbOptions";
    static constexpr const char* kScholarBox = "dbUser";
    static constexpr const char* kTaskBox = "dbDeadline";
    static constexpr const char* kFlowBox = "dbFlow";
    static constexpr const char* kOriginalWebPageBox = "dbOriginalWebPage";
    static constexpr const char* kFuseBox = "dbFuse";
    static constexpr const char* kCustomGpaBox = "dbCustomGpa";
    static constexpr const char* kTombstoneBox = "dbTombstones";
    static constexpr const char* kFocusBox = "dbFocus";
    static constexpr const char* kAccountBox = "dbAccount";
    static constexpr const char* kCourseMountBox = "dbCourseMount";
    static const QStringList& boxNames();
    // What the student calls the data of a box ("待办" for "dbDeadline"), for the sentences that
    // tell them about it; the name itself for a box of no known name.
    static QString boxLabel(const QString& name);

    // Markers in the options box that earlier builds read before their one-time task-box repairs
    // (this one writes them and reads only the first).
    static constexpr const char* kRescuedMarker = "rescuedTaskBox20260916";
    static constexpr const char* kSalvagedMarker = "salvagedTaskBox_v4_20260916";

    // The program's helper: the process-wide store, the platform keyring and the data folder.
    DatabaseHelper();
    // A helper over a given store, secure store and folder (the store's home must be that folder).
    DatabaseHelper(quarn::QuarnImpl& quarn, std::shared_ptr<SecureStore> secureStore, QString folder);

    DatabaseHelper(const DatabaseHelper&) = delete;
    DatabaseHelper& operator=(const DatabaseHelper&) = delete;

    void setLimits(DatabaseLimits limits) { m_limits = limits; }
    const DatabaseLimits& limits() const { return m_limits; }

    // Which boxes init opens. The student and task boxes are the large ones: start-up opens
    // them with openRecordBoxes once the window's first frame is on screen.
    enum class Opening { allBoxes, withoutRecordBoxes };

    // Registers the adapters, opens the eleven boxes with repairs, runs the one-time task-box
    // rescue, drops legacy option keys and rewrites the secure store. Throws
    // DatabaseAlreadyRunningError when another instance holds the boxes, DatabaseError when a box
    // cannot be opened even after its repair. With Opening::withoutRecordBoxes the student and
    // task boxes stay closed, the secure store is left as it is (a round trip to the system's
    // keyring for every entry) and the helper uninitialised until openRecordBoxes.
    QCoro::Task<> init(Opening opening = Opening::allBoxes);
    // Opens the student and task boxes that init left closed, then rewrites the secure store;
    // fails as init does.
    QCoro::Task<> openRecordBoxes();
    bool isInitialized() const { return m_initialized; }

    // ---- opening and repairs ----
    QCoro::Task<BoxPtr> openBoxResilient(QString name, QString folder);
    static QString boxFilePath(const QString& folder, const QString& name);
    // Copies the box's data file to ".damaged-<ms>" and moves it to ".unreadable-<ms>"; never fails.
    // Only for a box whose opening failed: the opener tries every box first.
    static void setBoxAside(const QString& name, const QString& folder);
    // Writes the task-box marker once; the task box itself is opened like every other box.
    static QCoro::Task<> rescueDamagedTaskBoxOnce(QString folder, BoxPtr optionsBox);
    // Brings back what the set-aside copies (".damaged-<ms>") of the store's open boxes hold and
    // the live boxes lack: keys they do not hold, and tasks whose uid the live list neither holds
    // nor has a tombstone for, and tombstones whose uid the live ones lack. A copy brought back is
    // renamed ".salvaged-<ms>"; one that cannot be read or written back now is tried again at the
    // next call, and the older copies of its box wait behind it. Gives the number of tasks
    // restored; never fails.
    // With `onlyBox` only the copies of that box come back (what the opening does for the options
    // box before anything reads a setting, and for the student box before the student record is
    // read), and `taskBox` may be null.
    static QCoro::Task<int> salvageTasksFromBackupOnce(quarn::QuarnImpl& quarn, QString folder, BoxPtr taskBox,
                                                       BoxPtr optionsBox, QString onlyBox = QString());
    // The salvage on this helper's own store and boxes (what start-up runs after the UI is up).
    QCoro::Task<int> salvageTasksFromBackupOnce();
    // While copies of a box wait in the folder to come back, every key removed from the box is
    // recorded in the options box, so that the salvage never brings it back. Called when the boxes
    // open, which drops the records of boxes without copies (`dropRecords`), and after every
    // salvage.
    static void noteRemovalsWhileCopiesWait(const QString& folder, const BoxPtr& optionsBox, bool dropRecords = true);
    // Whether a copy of the options box waits to come back (as of the last call above).
    static bool settingsCopyWaits();
    // Whether a set-aside copy of the box `boxName` waits in `folder` to come back.
    static bool copyWaits(const QString& folder, const QString& boxName);
    // Stores a setting's default (not waited for). While a copy of the options box waits to come
    // back, the key is recorded as only defaulted: the salvage gives it the copy's value, unless
    // the student has set or removed it since. Nothing of it is a change of the student's.
    static void storeDefault(const BoxPtr& optionsBox, const QString& key, quarn::Value value);
    // Whether the options box holds the key only as a default stored while a copy waits.
    static bool onlyDefaulted(const BoxPtr& optionsBox, const QString& key);

    // ---- boxes (fail before init) ----
    BoxPtr optionsBox() const { return need(m_optionsBox, kOptionsBox); }
    BoxPtr scholarBox() const { return need(m_scholarBox, kScholarBox); }
    BoxPtr taskBox() const { return need(m_taskBox, kTaskBox); }
    BoxPtr flowBox() const { return need(m_flowBox, kFlowBox); }
    BoxPtr originalWebPageBox() const { return need(m_originalWebPageBox, kOriginalWebPageBox); }
    BoxPtr fuseBox() const { return need(m_fuseBox, kFuseBox); }
    BoxPtr customGpaBox() const { return need(m_customGpaBox, kCustomGpaBox); }
    BoxPtr tombstoneBox() const { return need(m_tombstoneBox, kTombstoneBox); }
    BoxPtr focusBox() const { return need(m_focusBox, kFocusBox); }
    BoxPtr accountBox() const { return need(m_accountBox, kAccountBox); }
    BoxPtr courseMountBox() const { return need(m_courseMountBox, kCourseMountBox); }
    SecureStore& secureStorage() const;
    std::shared_ptr<SecureStore> secureStoragePtr() const { return m_secure; }
    quarn::QuarnImpl& quarn() const { return m_quarn; }
    const QString& folder() const { return m_folder; }

    // ---- record boxes ----
    // The stored list without the tasks that a stored tombstone deleted.
    QList<Task> getTaskList() const;
    // How many tasks of the stored list a stored tombstone deleted: the task box lost writes
    // the tombstone box kept (a power cut, or an opening from before a damaged frame).
    int storedTasksDeletedSince() const;
    QCoro::Task<> setTaskList(QList<Task> tasks);
    DateTime getTaskListUpdateTime() const;
    QCoro::Task<> setTaskListUpdateTime(DateTime time);
    QList<Period> getFlowList() const;
    DateTime getFlowListUpdateTime() const;
    std::optional<QString> getCachedWebPage(const QString& key) const;
    QCoro::Task<> setCachedWebPage(QString key, QString text);
    QCoro::Task<> removeAllCachedWebPage();
    Fuse getFuse() const;
    QCoro::Task<> setFuse(Fuse fuse);
    QMap<QString, bool> getCustomGpa() const;
    QCoro::Task<> setCustomGpa(QMap<QString, bool> selection);
    QMap<QString, double> getWeightedGpa() const;
    QCoro::Task<> setWeightedGpa(QMap<QString, double> weights);
    // Newest first by start time.
    QList<FocusSession> getFocusSessions() const;
    QList<FocusSession> getUnfinishedFocusSessions() const;
    // The stored session with this uid; none when there is none. Throws DatabaseError when the
    // box cannot be read.
    std::optional<FocusSession> getFocusSession(const QString& uid) const;
    // Saving labels the session as this device's and counts it among this install's open
    // sessions while it is open (FocusDevice); a session from elsewhere is stored by the merge.
    // A session stored with an end is never reopened: an open copy saved over it is not written,
    // and the session leaves this install's open sessions.
    QCoro::Task<> saveFocusSession(FocusSession session);
    QCoro::Task<> deleteFocusSession(QString uid);

    // ---- settings of the options box ----
    GpaStrategy getGpaStrategy();
    QCoro::Task<> setGpaStrategy(GpaStrategy strategy);
    bool getPushOnGradeChange();
    QCoro::Task<> setPushOnGradeChange(bool on);
    bool getPushOnDdlReminder();
    BrightnessMode getBrightnessMode();
    QCoro::Task<> setBrightnessMode(BrightnessMode mode);
    QList<CourseIdMap> getCourseIdMappingList();
    QCoro::Task<> setCourseIdMappingList(QList<CourseIdMap> rows);
    bool getHideHomeGpa();
    QCoro::Task<> setHideHomeGpa(bool on);
    bool getAsyncRefresh();
    QCoro::Task<> setAsyncRefresh(bool on);
    int getReminderLeadMinutes();
    void setReminderLeadMinutes(int minutes);
    int getFocusWorkMinutes();
    void setFocusWorkMinutes(int minutes);
    int getFocusRestMinutes();
    void setFocusRestMinutes(int minutes);
    bool getFocusRestNotify();
    void setFocusRestNotify(bool on);
    QString getDeviceId();
    // The settings record of the seven shared values (each getter stores its default when absent).
    std::unique_ptr<Option> getOption();
    // A setting whose stored value this build does not know (a newer build's choice or form) is
    // read as its default, told to the student once, and left as it is stored: whether `key`
    // was met so.
    bool hasUnknownValue(const QString& key) const;

    // ---- the student record and its credentials ----
    QCoro::Task<Scholar> getScholar();
    // Fails when a box write or a secure write fails or a secure write does not answer in time.
    QCoro::Task<> setScholar(Scholar scholar);
    QCoro::Task<> removeScholar();

    // ---- sync secrets ----
    // Defined beside the AI and WebDAV settings they read and write, in
    // mod/sync/database_sync_secrets.cpp.
    QCoro::Task<QString> getSyncSecret(QString key);
    QCoro::Task<> setSyncSecret(QString key, QString value);
    QCoro::Task<SyncSecrets::Map> getSyncSecrets();
    QCoro::Task<> applySyncSecrets(SyncSecrets::Map secrets);

    // ---- shared helpers for the extension and other stores ----
    // What becomes of a change the disk refuses: kept and written later (the student's data), or
    // failed and forgotten (a mark that says something happened at the moment it was written).
    enum class IfRefused { keep, fail };
    // Stores a value in a box (or removes the key) through PendingWrites and waits for the write.
    // A write the disk refused throws DatabaseWriteKept when its change is kept; any other
    // failure, and a refused change that is not kept, DatabaseError.
    static QCoro::Task<> putAndWait(BoxPtr box, QString key, quarn::Value value, IfRefused ifRefused = IfRefused::keep);
    static QCoro::Task<> deleteAndWait(BoxPtr box, QString key, IfRefused ifRefused = IfRefused::keep);
    // The same without waiting, for settings stored as they change: the outcome is PendingWrites'
    // business alone.
    static void putSoon(const BoxPtr& box, const QString& key, quarn::Value value);
    static void deleteSoon(const BoxPtr& box, const QString& key);
    static QCoro::Task<> compactAndWait(BoxPtr box);
    // Why the store would refuse to write `value` under `key` in `box` for what it holds (a key
    // over 255 bytes, a value nested deeper than a reader takes, a date no reader takes), or
    // nothing when it takes it. Writes nothing: the apply path of bundles asks it of every write
    // before it starts any, so that a bundle is written whole or not at all.
    static std::optional<quarn::QuarnError> refusal(const BoxPtr& box, const QString& key, const quarn::Value& value);
    // What the student reads when a bundle (an import, a sync) holds something the store refuses:
    // nothing of it was written.
    static QString refusedBundleSentence(const quarn::QuarnError& refusal);

    // The box changes started while one lives (the writes of an import or a sync, in several
    // boxes) are written whole or not at all. Before each change, what its key held and what
    // the change gives it are noted in the options box; the notes go once every change has been
    // written (a change the disk refused and that is kept: once it is written later). A process that stops in their midst (killed, crashed) leaves the notes behind,
    // and its next start puts back what the changed keys held and tells the student. The changes
    // are started while it lives, nothing awaited in between; one at a time.
    class WritesTogether {
    public:
        explicit WritesTogether(DatabaseHelper& db);
        ~WritesTogether();
        WritesTogether(const WritesTogether&) = delete;
        WritesTogether& operator=(const WritesTogether&) = delete;

        struct State;

    private:
        std::shared_ptr<State> m_state;
    };
    // The options-box keys of those notes begin with this.
    static constexpr const char* kWritesTogetherPrefix = "writesTogether";
    // The stored value or nullptr; a change that is kept for a later write counts as stored.
    static std::shared_ptr<const quarn::Value> read(const BoxPtr& box, const QString& key);
    // Every key of the box with its value, kept changes counted as stored, in key order; and the
    // values alone, in the same order.
    static std::vector<std::pair<quarn::Key, std::shared_ptr<const quarn::Value>>> entries(const BoxPtr& box);
    static std::vector<std::shared_ptr<const quarn::Value>> values(const BoxPtr& box);
    // A secure-store read bounded by the secure-store limit: the outer none stands for a failure
    // or a time-out, the inner none for an absent key.
    QCoro::Task<std::optional<std::optional<QString>>> secureReadOrNull(QString key);
    // How long a secure-store write waits: `bounded` by the secure-store limit, or `forAnswer`,
    // as long as the store takes (a locked keyring shows the person a prompt and answers once
    // they have answered it).
    enum class SecureWait { bounded, forAnswer };
    // A secure-store write or removal (none removes); false when it failed or timed out.
    QCoro::Task<bool> secureWriteOrFalse(QString key, std::optional<QString> value,
                                         SecureWait wait = SecureWait::bounded);

private:
    static BoxPtr need(const BoxPtr& box, const char* name);
    // Throws DatabaseWriteKept for a kept write the disk refused (`failure` a QuarnException of an
    // Io error), else DatabaseError with `what` + " failed: " + `text`.
    [[noreturn]] static void throwWriteFailure(const std::exception_ptr& failure, const QString& text,
                                               const std::string& what, IfRefused ifRefused = IfRefused::keep);
    QCoro::Task<> openStudentAndTaskBoxes();
    // Stores the default when the key is absent (not waited for) and gives the stored value.
    std::shared_ptr<const quarn::Value> readOrStoreDefault(const char* key, quarn::Value def);
    bool boolOption(const char* key, bool def);
    void noteUnknownSetting(const char* key, const std::string& why);
    int64_t intOption(const char* key, int64_t def);
    QCoro::Task<> secureStartupRewrite();
    QList<Task> storedTaskList() const;
    // Throws DatabaseUnreadableBoxError, before anything is written, when a record box or setting
    // that start-up reads holds its value in a form this build does not know (a newer build's).
    void checkStoredForms();
    // Tells the student once the boxes are open when the task list lost writes that the
    // tombstones kept.
    void tellTasksDeletedSince();
    // Writes left half done by a process that stopped in their midst (WritesTogether) are taken
    // back once every box is open; notes of writes that ended are dropped.
    void settleWritesTogether();
    // Hands this store's secure store to the AI settings, which keep their values there. Called
    // when the boxes open; defined beside those settings, in mod/ai/database_ai_settings.cpp.
    void handSecureStoreToAiSettings();
    // One secure-store write (a value) or removal (none).
    QCoro::Task<Bounded<NoValue>> secureOp(QString key, std::optional<QString> value,
                                           SecureWait wait = SecureWait::bounded);

    quarn::QuarnImpl& m_quarn;
    std::shared_ptr<SecureStore> m_secure;
    QString m_folder;
    DatabaseLimits m_limits;
    bool m_initialized = false;
    // init has opened every box but the student and task boxes.
    bool m_otherBoxesOpen = false;
    bool m_marksEnabled = false;
    // The stored student record still held credentials in clear text: compact after next save.
    bool m_scholarBoxNeedsCompaction = false;
    QSet<QString> m_unknownSettings;

    BoxPtr m_optionsBox;
    BoxPtr m_scholarBox;
    BoxPtr m_taskBox;
    BoxPtr m_flowBox;
    BoxPtr m_originalWebPageBox;
    BoxPtr m_fuseBox;
    BoxPtr m_customGpaBox;
    BoxPtr m_tombstoneBox;
    BoxPtr m_focusBox;
    BoxPtr m_accountBox;
    BoxPtr m_courseMountBox;
};

// The resilient opener as a free function: intent and done marks when an options box is given
// (notes only: a mark that cannot be written, or one left by a start that stopped, sets nothing
// aside), a time-limited open, lock-file removal after a time-out (only when nobody holds the
// lock), and set-aside-and-reopen after any other failure. A box held by another process throws
// DatabaseAlreadyRunningError and touches no file; so does one whose file holds a record this
// build cannot decode (DatabaseUnreadableBoxError): a later build's box is not damaged.
QCoro::Task<BoxPtr> openBoxResilientImpl(quarn::QuarnImpl& quarn, QString name, QString folder, BoxPtr optionsBox,
                                         DatabaseLimits limits = {});
