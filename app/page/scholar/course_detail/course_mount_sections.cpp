/*
 * Drives the materials, comments and linked to-dos of a course page. Public actions resolve a row
 * index to its record, then start a coroutine through runDetached. The flows for materials and
 * comments work on one shared State that holds the course's mount: they change it in memory, emit
 * changed so the QML rows are rebuilt, and save the whole mount through persist. Each flow keeps
 * its own reference to State and a weak pointer to the object, so a save can finish after the page
 * has closed. Linked to-dos are not stored here but filtered from the shared task list on each
 * read.
 */
#include "course_mount_sections.h"

#include "design/app_page_route.h"
#include "design/design_kit.h"
#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "design/text_field_alert.h"
#include "mod/course_mount_boxes.h"
#include "mod/course_mount_item_keys.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "mod/task/attachment_helper.h"
#include "mod/task/attachment_rename.h"
#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "model/task_status.h"
#include "page/task/task_create.h"
#include "page/scholar/course_detail/course_detail_page.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/nothing_to_do.h"
#include "utils/run_detached.h"
#include "utils/time_helper.h"
#include "utils/json.h"
#include "utils/json_utils.h"

#include <QFileInfo>
#include <QQuickItem>

namespace {

// Label given to runDetached with each piece of background work started here.
const QString kSectionsWork = QStringLiteral("[course] sections");

// Pads both parts to two digits: 8 and 5 give "08:05". Uses the fields as they are, so the caller
// converts to local time first.
QString clockText(const DateTime& t)
{
    return TimeHelper::twoDigits(t.hour()) + QLatin1Char(':') + TimeHelper::twoDigits(t.minute());
}

// Compares calendar dates, not elapsed time: 23:59 and 00:01 two minutes later are different days.
// Both arguments must already be in local time.
bool sameDay(const DateTime& a, const DateTime& b)
{
    return a.date() == b.date();
}

// No padding here, unlike clockText: March 9 gives "3 月 9 日".
QString monthDay(const DateTime& t)
{
    return QString::number(t.month()) + QStringLiteral(" 月 ") + QString::number(t.day()) + QStringLiteral(" 日");
}

}  // namespace

// ---- texts ----

bool CourseSectionText::isImage(const QString& name)
{
    static const QStringList endings{QStringLiteral(".jpg"),  QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                     QStringLiteral(".gif"),  QStringLiteral(".webp"), QStringLiteral(".heic")};
    // The endings above are all lower case, so lowering the name once makes "A.JPG" match ".jpg".
    const QString lower = name.toLower();
    for (const QString& ending : endings) {
        if (lower.endsWith(ending)) {
            return true;
        }
    }
    return false;
}

// A size text wins over the preview hint; `previewable` only matters when formatFileSize returns
// an empty text.
QString CourseSectionText::attachmentHint(std::int64_t size, bool previewable)
{
    const QString sizeText = formatFileSize(size);
    if (!sizeText.isEmpty()) {
        return sizeText + QStringLiteral(" · 长按可重命名");
    }
    return previewable ? QStringLiteral("点一下看大图 · 长按可重命名") : QStringLiteral("长按可重命名");
}

QString CourseSectionText::renameNote(const QString& name)
{
    // Uses the same split as renameFlow, so the suffix named in the note is the one missing from
    // the offered base.
    const QString suffix = splitAttachmentName(name).suffix;
    return suffix.isEmpty() ? QString() : QStringLiteral("后缀 ") + suffix + QStringLiteral(" 会保留");
}

QString CourseSectionText::stamp(const DateTime& time, const DateTime& now)
{
    // Both times go to local before the dates are compared. At UTC+8 a comment stored as 23:30 UTC
    // on March 8 counts as March 9, 07:30.
    const DateTime t = time.toLocal();
    if (sameDay(t, now.toLocal())) {
        return QStringLiteral("今天 ") + clockText(t);
    }
    return monthDay(t) + QLatin1Char(' ') + clockText(t);
}

QString CourseSectionText::due(const Task& task, const DateTime& now)
{
    // Memos leave before either time is read, so their times have no effect on the row.
    if (task.type == TaskType::memo) {
        return QStringLiteral("备忘");
    }
    const bool fixed = task.type == TaskType::fixed || task.type == TaskType::fixedlegacy;
    // A fixed task from 08:05 to 09:40 today shows "今天 08:05", while one of another kind with the
    // same times shows "今天 09:40".
    const DateTime at = (fixed ? task.startTime : task.endTime).toLocal();
    if (sameDay(at, now.toLocal())) {
        return QStringLiteral("今天 ") + clockText(at);
    }
    return monthDay(at);
}

// ---- materials and comments ----

struct CourseMountSections::State {
    // Starts with an empty course id, so the page can be drawn before setCourseId runs.
    CourseMount mount{QString()};
    // True from the start of addFlow until its save has ended or failed; each way out of that flow
    // after setting it must clear it.
    bool busy = false;
};

namespace {

using Sections = QPointer<CourseMountSections>;
using StatePtr = std::shared_ptr<CourseMountSections::State>;

// Saves the whole mount through the registered gateway ("db"); nothing without one, and
// nothing for a course without id (the store skips it).
QCoro::Task<> persist(StatePtr state)
{
    CourseMountBoxes* boxes = CourseMountBoxes::registered();
    if (!boxes) {
        co_return;
    }
    CourseMountStore store(boxes->courseMountBox());
    // The snapshot and the store both live in this coroutine's frame, so they last until the save
    // finishes, and list changes made in the meantime do not alter what is being written.
    const CourseMount snapshot = state->mount;
    co_await store.saveCourseMount(snapshot);
}

// Removes exactly this record; false when it is gone already.
bool removeRecord(TaskAttachmentList& list, const TaskAttachmentRef& record)
{
    return list.removeOne(record);
}

// Comments are plain values without an id, so text and time together identify one. An index would
// not do: the list can shift while the caller waits for the tombstone. Of two equal entries the
// first goes.
bool removeCommentRecord(QList<TaskComment>& list, const TaskComment& comment)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).content == comment.content && list.at(i).time == comment.time) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

// `reason`: what to say instead of the missing file (nothing on the desktop opens its type).
QCoro::Task<> showOpenFailure(Sections self, QString reason)
{
    if (!self) {
        co_return;
    }
    // Emitted before the alert is awaited, so a listener need not wait for the student to dismiss
    // it.
    emit self->openFailed();
    const QString title = QStringLiteral("打不开这个附件");
    const QString message = reason.isEmpty() ? QStringLiteral("文件可能已被删除或移动。") : reason;
    const QStringList actions{QStringLiteral("知道了")};
    // There is only one button, so the answer carries no information.
    const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true);
    Q_UNUSED(answer);
}

// A copy the disk would not take is the student's to know about, with what to do: said here
// before the failure goes on to the log.
QCoro::Task<> showPickFailure(Sections self, std::exception_ptr failure)
{
    QString message;
    // Rethrowing is the way to get the type back out of an exception_ptr. Only a
    // FileSystemException yields a message; for anything else the text stays empty and no alert
    // appears.
    try {
        std::rethrow_exception(failure);
    } catch (const FileSystemException& e) {
        message = e.message();
    } catch (...) {
    }
    if (!self || message.isEmpty()) {
        co_return;
    }
    const QString title = QStringLiteral("选择文件失败");
    const QStringList actions{QStringLiteral("知道了")};
    const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true);
    Q_UNUSED(answer);
}

// For a pick that went through but left some files behind; a pick that failed as a whole goes to
// showPickFailure.
QCoro::Task<> showNotTaken(Sections self, QList<FileNotTaken> files)
{
    if (!self) {
        co_return;
    }
    const QString title = QStringLiteral("选择文件失败");
    const QString message = FileTrouble::lines(files);
    const QStringList actions{QStringLiteral("知道了")};
    const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true);
    Q_UNUSED(answer);
}

// The items carry their own callbacks, so the returned choice is dropped. Items and title are
// taken by value because the coroutine outlives the caller's locals.
QCoro::Task<> showMenu(QList<BriselMenuItem> items, QString title)
{
    const QString message;
    const QVariant chosen = co_await showBriselMenu(items, title, message);
    Q_UNUSED(chosen);
}

}  // namespace

CourseMountSections::CourseMountSections(QObject* parent)
    : QObject(parent), m_state(std::make_shared<State>())
{
    // Registers as a holder of unsaved input; the destructor must undo this, or the registry would
    // keep a pointer to a destroyed object.
    UnsavedInput::add(this);
}

CourseMountSections::~CourseMountSections()
{
    UnsavedInput::remove(this);
}

void CourseMountSections::setCommentDraft(const QString& text)
{
    // Emitting only on a real change keeps a two-way binding with the text field from echoing back
    // and forth.
    if (text != m_commentDraft) {
        m_commentDraft = text;
        emit commentDraftChanged();
    }
}

bool CourseMountSections::hasUnsavedInput() const
{
    // Uses the same trimming as addComment, so a draft of blanks, which could not be sent, does
    // not count as input either.
    return !m_commentDraft.trimmed().isEmpty();
}

void CourseMountSections::discardUnsaved()
{
    // Goes through the setter so that commentDraftChanged also empties the bound field.
    setCommentDraft(QString());
}

// Packs the draft, untrimmed, with its course id into one JSON object. The keys "courseId" and
// "comment" must match those read by reopenKept.
QList<UnsavedInput::Kept> CourseMountSections::keepForNextStart() const
{
    Json data = Json::object();
    data["courseId"] = toStdString(courseId());
    data["comment"] = toStdString(m_commentDraft);
    return {UnsavedInput::Kept{kKeptKind, QByteArray::fromStdString(data.dump()), {}}};
}

bool CourseMountSections::reopenKept(const UnsavedInput::Kept& kept)
{
    // With exceptions switched off, unreadable data parses to a discarded value, which is not an
    // object and so ends in `false` below.
    const Json data = Json::parse(kept.data.constData(), kept.data.constData() + kept.data.size(), nullptr, false);
    if (kept.kind != kKeptKind || !data.is_object() || !data.contains("comment")) {
        return false;
    }
    // A "comment" that is not a string becomes an empty draft instead of failing.
    const QString comment = asString(data["comment"]).value_or(QString());
    const QString id = data.contains("courseId") ? asString(data["courseId"]).value_or(QString()) : QString();
    // A missing or empty id opens the page with no course rather than with an empty id.
    QQuickItem* page = CourseDetailPage::open(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    // The page is reached through its "mountSections" property; renaming that property in QML
    // would make this return false after the page has already opened.
    auto* sections = page ? page->property("mountSections").value<CourseMountSections*>() : nullptr;
    if (!sections) {
        return false;
    }
    sections->setCommentDraft(comment);
    return true;
}

QString CourseMountSections::courseId() const
{
    return m_state->mount.courseId;
}

void CourseMountSections::setCourseId(const QString& id)
{
    // Setting the same id again keeps the mount in memory instead of reading it anew. An empty id
    // is let through and always yields a fresh, empty mount.
    if (id == m_state->mount.courseId && !id.isEmpty()) {
        return;
    }
    CourseMountBoxes* boxes = CourseMountBoxes::registered();
    if (boxes && !id.isEmpty()) {
        m_state->mount = CourseMountStore(boxes->courseMountBox()).courseMount(id);
    } else {
        // Without a gateway the sections still work in memory, and persist then does nothing.
        m_state->mount = CourseMount(id);
    }
    // Both signals are needed: the id has its own, while the attachment and comment rows listen to
    // `changed`.
    emit courseIdChanged();
    emit changed();
}

const CourseMount& CourseMountSections::mount() const
{
    return m_state->mount;
}

CourseMount& CourseMountSections::mount()
{
    return m_state->mount;
}

bool CourseMountSections::busy() const
{
    return m_state->busy;
}

std::optional<QString> CourseMountSections::previewFile(const TaskAttachment& attachment)
{
    // The name test comes first, so the path of a file that is not a picture is not looked up at
    // all.
    if (!CourseSectionText::isImage(attachment.name)) {
        return std::nullopt;
    }
    try {
        return CourseMount::openablePath(attachment);
    } catch (...) {
        // An exception counts as no preview, so attachments() can still list the remaining rows.
        return std::nullopt;
    }
}

QVariantList CourseMountSections::attachments() const
{
    QVariantList rows;
    for (const TaskAttachmentRef& a : m_state->mount.attachments) {
        if (!a) {
            continue;
        }
        // Looked up once per row, and the result feeds the hint, the flag and the thumbnail, so
        // the three agree.
        const std::optional<QString> file = previewFile(*a);
        const bool previewable = file.has_value();
        rows.append(QVariantMap{
            {QStringLiteral("name"), a->name},
            {QStringLiteral("hint"), CourseSectionText::attachmentHint(a->size, previewable)},
            {QStringLiteral("previewable"), previewable},
            {QStringLiteral("thumbnail"), previewable ? DesignKit::fileUrl(*file).toString() : QString()},
            {QStringLiteral("photo"), CourseSectionText::isImage(a->name)},
        });
    }
    return rows;
}

QVariantList CourseMountSections::comments() const
{
    QVariantList rows;
    // One reading of the clock for all rows, so a list built around midnight does not mix two
    // ideas of today.
    const DateTime now = Clock::now();
    const QList<TaskComment>& list = m_state->mount.comments;
    // Walks backwards but keeps the stored position: three comments give rows with index 2, 1, 0.
    // removeComment expects that index, not the row number.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        rows.append(QVariantMap{{QStringLiteral("content"), list.at(i).content},
                                {QStringLiteral("stamp"), CourseSectionText::stamp(list.at(i).time, now)},
                                {QStringLiteral("index"), int(i)}});
    }
    return rows;
}

// Out-of-range indexes, negative ones included, give nullptr, which callers test for. Flows carry
// the returned reference rather than the index, which may shift while they wait.
TaskAttachmentRef CourseMountSections::attachmentAt(int index) const
{
    const TaskAttachmentList& list = m_state->mount.attachments;
    return index >= 0 && index < list.size() ? list.at(index) : nullptr;
}

// Add: the busy flag keeps a second add from starting while the picker or a copy runs. The
// copies made are added; every file that was not copied is named with why. A failed pick ends
// the busy state and is passed on to runDetached, which logs it.
QCoro::Task<> CourseMountSections::addFlow()
{
    // This reference keeps State alive if the page is closed during the picker; `self` turns null
    // in that case and only the redraws and alerts are skipped.
    StatePtr state = m_state;
    Sections self(this);
    // add() tests this too, but the flow can be awaited directly, so it guards itself.
    if (state->busy) {
        co_return;
    }
    state->busy = true;
    emit changed();
    AttachmentPick pick;
    std::exception_ptr failure;
    try {
        const QPointer<QObject> context(this);
        AttachmentPick copied = co_await pickAttachments(context);
        pick = std::move(copied);
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is stored and dealt
        // with after the block.
        failure = std::current_exception();
    }
    if (failure) {
        // Cleared before the alert is awaited, so adding is possible again while the message is
        // still on screen.
        state->busy = false;
        if (self) {
            emit self->changed();
            co_await showPickFailure(self, failure);
        }
        std::rethrow_exception(failure);
    }
    const QList<TaskAttachment> picked = pick.attachments;
    // An empty pick changes nothing and writes nothing.
    if (!picked.isEmpty()) {
        for (const TaskAttachment& a : picked) {
            state->mount.attachments.append(std::make_shared<TaskAttachment>(a));
        }
        // The new rows are drawn before the save; the busy flag stays set until it ends.
        if (self) {
            emit self->changed();
        }
        try {
            co_await persist(state);
        } catch (...) {
            state->busy = false;
            if (self) {
                emit self->changed();
            }
            throw;
        }
    }
    state->busy = false;
    if (self) {
        emit self->changed();
    }
    // The files that were not taken are named with why; the others were added all the same.
    if (self && !pick.notTaken.isEmpty()) {
        co_await showNotTaken(self, pick.notTaken);
    }
}

// Delete: both tombstone keys are remembered before the record changes, so a merge from another
// device drops the item too; the copied file stays on disk.
QCoro::Task<> CourseMountSections::removeAttachmentFlow(TaskAttachmentRef attachment)
{
    if (!attachment) {
        co_return;
    }
    StatePtr state = m_state;
    Sections self(this);
    // Copied before the first co_await, so both tombstone keys are built from the same course id.
    const QString courseId = state->mount.courseId;
    const QString pathKey = CourseMountTombstone::attachmentKey(courseId, attachment->path);
    co_await CourseMountTombstone::remember(pathKey);
    // The item key the list no longer holds: of two files of one name and size the numbered one
    // goes, whichever of them is removed (the other then holds the plain key).
    QString identityKey = CourseMountTombstone::attachmentIdentityKey(courseId, attachment->name, attachment->size);
    if (state->mount.attachments.contains(attachment)) {
        // The numbering depends on the other records, so the full key lists before and after are
        // compared. With two equal files the keys are K and a numbered K; taking out either one
        // leaves K, so the numbered key is the one missing and gets remembered.
        CourseMount after = state->mount;
        after.attachments.removeOne(attachment);
        const QStringList now = CourseMountItemKeys::attachmentKeysOf(after);
        for (const QString& key : CourseMountItemKeys::attachmentKeysOf(state->mount)) {
            if (!key.isEmpty() && !now.contains(key)) {
                identityKey = key;
            }
        }
    }
    co_await CourseMountTombstone::remember(identityKey);
    // The list may have changed during the two waits above. If another delete already took this
    // record, there is nothing left to redraw or save.
    if (!removeRecord(state->mount.attachments, attachment)) {
        co_return;
    }
    if (self) {
        emit self->changed();
    }
    co_await persist(state);
}

QCoro::Task<> CourseMountSections::removeCommentFlow(TaskComment comment)
{
    StatePtr state = m_state;
    Sections self(this);
    // The key is made of course id, text and time in milliseconds, and is remembered before the
    // list is touched, in the same order as for attachments.
    const QString key =
        CourseMountTombstone::commentKey(state->mount.courseId, comment.content, comment.time.millisecondsSinceEpoch());
    co_await CourseMountTombstone::remember(key);
    if (!removeCommentRecord(state->mount.comments, comment)) {
        co_return;
    }
    if (self) {
        emit self->changed();
    }
    co_await persist(state);
}

// Rename: the new-task page's rule (the base is offered, the suffix kept); only the name
// changes, path and size stay, and no tombstone is written.
QCoro::Task<> CourseMountSections::renameFlow(TaskAttachmentRef attachment)
{
    if (!attachment) {
        co_return;
    }
    const AttachmentNameParts parts = splitAttachmentName(attachment->name);
    const QString title = QStringLiteral("重命名");
    const QString placeholder = QStringLiteral("新名字");
    const QString note = CourseSectionText::renameNote(attachment->name);
    const QString cancel = QStringLiteral("取消");
    const QString confirm = QStringLiteral("保存");
    Sections self(this);
    const std::optional<QString> typed = co_await showTextFieldAlert(title, parts.base, placeholder, note, cancel, confirm);
    // The object may be gone once the dialog closes, and renameTo is a member, so the rename is
    // dropped then.
    if (!self) {
        co_return;
    }
    co_await self->renameTo(attachment, typed);
}

QCoro::Task<> CourseMountSections::renameTo(TaskAttachmentRef attachment, std::optional<QString> typed)
{
    // No typed value means no rename; an empty result from renamedAttachmentName below also leaves
    // the record alone.
    if (!attachment || !typed) {
        co_return;
    }
    const std::optional<QString> name = renamedAttachmentName(attachment->name, *typed);
    if (!name) {
        co_return;
    }
    StatePtr state = m_state;
    Sections self(this);
    // The attachment may have been deleted while the dialog was open; renaming it then would cause
    // a pointless save.
    if (!state->mount.attachments.contains(attachment)) {
        co_return;
    }
    // Changes the shared record in place, so its position in the list and any reference held by
    // another flow stay valid.
    attachment->name = *name;
    emit changed();
    co_await persist(state);
}

QCoro::Task<> CourseMountSections::openFlow(TaskAttachmentRef attachment)
{
    if (!attachment) {
        co_return;
    }
    Sections self(this);
    // The outcome is carried out of the handlers in `failed` and `reason`, since the alert has to
    // be awaited outside them. Neither handler rethrows, so a failed opening ends in the alert and
    // does not reach runDetached.
    bool failed = false;
    QString reason;
    try {
        const QPointer<QObject> context(this);
        // A copy of its own, so a rename or delete during the opening does not change what is
        // being opened.
        const TaskAttachment record = *attachment;
        co_await openAttachment(context, record);
    } catch (const FileSystemException& e) {
        failed = true;
        // A failure that names the file's place is the one of a file that is there.
        if (!e.path().isEmpty()) {
            reason = e.message();
        }
    } catch (...) {
        failed = true;
    }
    if (failed && self) {
        co_await showOpenFailure(self, reason);
    }
}

QCoro::Task<> CourseMountSections::previewFlow(TaskAttachmentRef attachment)
{
    if (!attachment) {
        co_return;
    }
    // Checked again even though tap() just did: the file may have vanished, and the flow can be
    // called directly. Without a file or a navigation stack it falls back to openFlow.
    const std::optional<QString> file = previewFile(*attachment);
    Navigator* nav = Navigator::instance();
    if (!file || !nav || !nav->hasStack()) {
        co_await openFlow(attachment);
        co_return;
    }
    nav->push(appPageRoute(QmlModule::url(QStringLiteral("page/scholar/course_detail/CourseImagePreview.qml")),
                           {{QStringLiteral("displayName"), attachment->name},
                            {QStringLiteral("source"), DesignKit::fileUrl(*file)}},
                           true));
}

void CourseMountSections::add()
{
    if (m_state->busy) {
        return;
    }
    Sections self(this);
    runDetached([self]() -> QCoro::Task<void> { return self ? self->addFlow() : nothingToDo(); }, kSectionsWork);
}

void CourseMountSections::remove(int index)
{
    // The index is resolved at the press. If items 1 and 2 are deleted in quick succession, each
    // flow holds its own record, whatever the list looks like by then.
    const TaskAttachmentRef a = attachmentAt(index);
    if (!a) {
        return;
    }
    Sections self(this);
    runDetached([self, a] { return self->removeAttachmentFlow(a); }, kSectionsWork);
}

void CourseMountSections::rename(int index)
{
    const TaskAttachmentRef a = attachmentAt(index);
    if (!a) {
        return;
    }
    Sections self(this);
    runDetached([self, a] { return self->renameFlow(a); }, kSectionsWork);
}

void CourseMountSections::open(int index)
{
    const TaskAttachmentRef a = attachmentAt(index);
    if (!a) {
        return;
    }
    Sections self(this);
    runDetached([self, a] { return self->openFlow(a); }, kSectionsWork);
}

void CourseMountSections::tap(int index)
{
    const TaskAttachmentRef a = attachmentAt(index);
    if (!a) {
        return;
    }
    Sections self(this);
    // Decides by the file as it is now, not by the row's `previewable` value, which dates from the
    // last redraw.
    if (previewFile(*a)) {
        runDetached([self, a] { return self->previewFlow(a); }, kSectionsWork);
    } else {
        runDetached([self, a] { return self->openFlow(a); }, kSectionsWork);
    }
}

void CourseMountSections::showActions(int index)
{
    const TaskAttachmentRef a = attachmentAt(index);
    if (!a) {
        return;
    }
    Sections self(this);
    // The callbacks run later, when the page may be closed or the list changed, so they hold a
    // weak pointer and the record itself instead of `this` and an index.
    const QList<BriselMenuItem> items{
        {QStringLiteral("重命名"), QStringLiteral("pencil"), false,
         [self, a] {
             if (self) {
                 runDetached([self, a] { return self->renameFlow(a); }, kSectionsWork);
             }
         }},
        {QStringLiteral("用其它应用打开"), QStringLiteral("square_arrow_up"), false,
         [self, a] {
             if (self) {
                 runDetached([self, a] { return self->openFlow(a); }, kSectionsWork);
             }
         }},
        {QStringLiteral("删除"), QStringLiteral("trash"), false,
         [self, a] {
             if (self) {
                 runDetached([self, a] { return self->removeAttachmentFlow(a); }, kSectionsWork);
             }
         }},
    };
    const QString title = a->name;
    runDetached([items, title]() -> QCoro::Task<void> { return showMenu(items, title); }, kSectionsWork);
}

// Shows the comment at once and saves in the background, so `true` means accepted, not yet stored.
// The draft is not cleared here.
bool CourseMountSections::addComment(const QString& text)
{
    const QString content = text.trimmed();
    if (content.isEmpty()) {
        return false;
    }
    m_state->mount.comments.append(TaskComment(content, Clock::now()));
    emit changed();
    StatePtr state = m_state;
    // Captures only the state, so the save goes through even if the page closes right after
    // sending.
    runDetached([state] { return persist(state); }, kSectionsWork);
    return true;
}

void CourseMountSections::removeComment(int index)
{
    const QList<TaskComment>& list = m_state->mount.comments;
    if (index < 0 || index >= list.size()) {
        return;
    }
    // Taken as a copy: a reference or index into the list could point elsewhere once the flow has
    // waited for its tombstone.
    const TaskComment comment = list.at(index);
    Sections self(this);
    runDetached([self, comment] { return self->removeCommentFlow(comment); }, kSectionsWork);
}

// ---- linked to-dos ----

namespace {

CourseTasksState::SheetOpener& sheetOpener()
{
    // Shared by the whole process and empty at first, which openSheet reads as "use the real
    // page".
    static CourseTasksState::SheetOpener opener;
    return opener;
}

QCoro::Task<std::optional<Task>> openSheet(Task draft, QString title, QString action)
{
    if (const CourseTasksState::SheetOpener& scripted = sheetOpener()) {
        return scripted(std::move(draft), std::move(title), std::move(action));
    }
    return openTaskCreatePage(std::move(draft), std::move(title), std::move(action));
}

}  // namespace

CourseTasksState::CourseTasksState(QObject* parent) : QObject(parent)
{
    watch();
}

void CourseTasksState::setSheetOpener(SheetOpener opener)
{
    // Passing an empty function brings the real page back; a test that sets an opener has to do
    // so, as the value outlives any single object.
    sheetOpener() = std::move(opener);
}

void CourseTasksState::setCourseId(const QString& id)
{
    if (id == m_courseId) {
        return;
    }
    m_courseId = id;
    emit changed();
}

void CourseTasksState::watch()
{
    // The list may not be registered yet, in which case nothing is connected and createFlow calls
    // watch() again later.
    TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    // Calling this repeatedly is fine: for an unchanged list it stops here, so signals are not
    // connected twice.
    if (list == m_list) {
        return;
    }
    if (m_list) {
        disconnect(m_list, nullptr, this, nullptr);
    }
    m_list = list;
    if (list) {
        // Forwards both ordinary changes and full resets, as either can alter the rows of tasks().
        connect(list, &ListModelBase::changed, this, &CourseTasksState::changed);
        connect(list, &QAbstractItemModel::modelReset, this, &CourseTasksState::changed);
    }
}

QVariantList CourseTasksState::tasks() const
{
    QVariantList rows;
    // Asks the locator afresh instead of using m_list, so a list registered after the last watch()
    // is still read.
    TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    if (!list) {
        return rows;
    }
    const DateTime now = Clock::now();
    for (const Task* t : tasksForCourse(list->items(), m_courseId)) {
        rows.append(QVariantMap{{QStringLiteral("summary"), t->summary},
                                {QStringLiteral("completed"), t->status == TaskStatus::completed},
                                {QStringLiteral("due"), CourseSectionText::due(*t, now)}});
    }
    return rows;
}

Task CourseTasksState::draftFor(const QString& courseId, const DateTime& now)
{
    Task draft(now, now, now);
    // reset() must come before the assignments below, or it could wipe the course link, the times
    // and the status.
    draft.reset();
    draft.courseId = courseId;
    draft.startTime = now;
    draft.endTime = now;
    draft.repeatEndsTime = now;
    draft.status = TaskStatus::running;
    return draft;
}

QCoro::Task<> CourseTasksState::createFlow()
{
    QPointer<CourseTasksState> self(this);
    // Done before the sheet opens, so that the controller is in place by the time a saved task is
    // added.
    TaskController::ensureRegistered();
    const Task draft = draftFor(m_courseId, Clock::now());
    const QString title = QStringLiteral("新建待办");
    const QString action = QStringLiteral("新建");
    const std::optional<Task> saved = co_await openSheet(draft, title, action);
    // The order of the two tests matters: the task is added even when the page has closed
    // meanwhile, and only the redraw depends on `self`.
    if (addCreatedTask(saved) && self) {
        // The list may have appeared since construction, so it is connected now. The explicit
        // signal covers the task just added, which came before that connection.
        self->watch();
        emit self->changed();
    }
}

void CourseTasksState::create()
{
    QPointer<CourseTasksState> self(this);
    // If the object is gone before the work starts, an empty task runs instead.
    runDetached([self]() -> QCoro::Task<void> { return self ? self->createFlow() : nothingToDo(); }, kSectionsWork);
}
