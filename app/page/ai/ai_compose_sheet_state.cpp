/*
 * Runs the AI compose sheet from opening to result: show() creates the state, opens the popup and
 * waits for its answer, while the state's own coroutines load the settings, pick pictures and ask
 * for a draft. These hold a QPointer to the state and check it again after a wait, because the
 * sheet may close meanwhile. While a request runs, m_busy turns away another run, a pick and the
 * removal of a picture. QML hears of changes through changed() and textChanged(), and both also
 * trigger unsavedChanged().
 */
#include "page/ai/ai_compose_sheet_state.h"

#include "design/modal_kit.h"
#include "design/modal_request.h"
#include "design/still_shown.h"
#include "mod/ai/ai_config.h"
#include "mod/ai/ai_exception.h"
#include "mod/ai/ai_image.h"
#include "mod/friendly_error.h"
#include "page/ai/ai_image_picker.h"
#include "page/ai/ai_settings_page_state.h"
#include "utils/run_detached.h"

#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickItem>

#include <exception>
#include <utility>

namespace {

const QString kComposeConsole = QStringLiteral("[Miravet] ai compose");

using ComposeSheetRef = QPointer<AiComposeSheetState>;

}  // namespace

AiComposeSheetState::AiComposeSheetState(QString text, QStringList imagePaths, QObject* parent)
    : QObject(parent)
    , m_text(std::move(text))
    , m_images(std::move(imagePaths))
    , m_openedText(m_text)
    , m_openedImages(m_images)
{
    // ready() and hint() read AiConfig live, and the settings can change while the sheet is open,
    // so a new revision has to announce them again.
    connect(&AiConfig::instance(), &AiConfig::revisionChanged, this, &AiComposeSheetState::rebuild);
    connect(this, &AiComposeSheetState::textChanged, this, &AiComposeSheetState::unsavedChanged);
    connect(this, &AiComposeSheetState::changed, this, &AiComposeSheetState::unsavedChanged);
    UnsavedInput::add(this);
}

AiComposeSheetState::~AiComposeSheetState()
{
    // Covers a state destroyed without stop() or discardUnsaved(), so that no dead holder stays
    // registered.
    UnsavedInput::remove(this);
}

void AiComposeSheetState::stop()
{
    // Cleared before the signal, so that whoever reads hasUnsavedInput() in response already gets
    // false.
    m_shown = false;
    UnsavedInput::remove(this);
    emit unsavedChanged();
}

bool AiComposeSheetState::hasUnsavedInput() const
{
    if (!m_shown) {
        return false;
    }
    // Opened with "abc", the text "abc " is not unsaved, "abcd" is, and an emptied field is not.
    // Pictures are compared as whole lists, so removing one counts too.
    const QString typed = m_text.trimmed();
    return (!typed.isEmpty() && typed != m_openedText.trimmed()) || m_images != m_openedImages;
}

void AiComposeSheetState::discardUnsaved()
{
    m_shown = false;
    UnsavedInput::remove(this);
    // show() made the popup the parent, known here only as a QObject, hence the call by name. By
    // now hasUnsavedInput() is false, so the closing sheet no longer claims unsaved input.
    if (QObject* popup = parent()) {
        QMetaObject::invokeMethod(popup, "dismiss");
    }
}

QCoro::Task<std::optional<AiTaskDraft>> AiComposeSheetState::show(QPointer<QObject> context, QString text,
                                                                  QStringList imagePaths)
{
    if (!context) {
        co_return std::nullopt;
    }
    auto* state = new AiComposeSheetState(text, imagePaths);
    // Marks the state, which has no parent yet, as owned by C++, so the QML garbage collector will
    // not delete it.
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    QPointer<QObject> popup;
    ModalRequest* request = ModalKit::instance()->openPopup(
        QStringLiteral("../page/ai/AiComposeSheet.qml"), {{QStringLiteral("sheet"), QVariant::fromValue<QObject*>(state)}},
        true, {}, &popup);
    // Without a popup nothing has taken over the state, so it is deleted here.
    if (!popup) {
        delete state;
        co_return std::nullopt;
    }
    // The state goes with its sheet; a request still running then finds it gone.
    state->setParent(popup);
    // The wait below can outlast the state, which dies with the popup; after it the state is
    // reached only through this guard.
    const ComposeSheetRef guard(state);
    state->start();
    const QVariant answer = co_await *request;
    std::optional<AiTaskDraft> draft;
    if (guard) {
        guard->stop();
        // The draft is handed over only for an answer that converts to true. Any other way of
        // closing yields none, even if a draft was made.
        if (answer.toBool()) {
            draft = guard->takeDraft();
        }
    }
    co_return draft;
}

bool AiComposeSheetState::ready() const
{
    return AiConfig::instance().isReady();
}

QString AiComposeSheetState::hint() const
{
    if (!AiConfig::instance().apiKey().isEmpty()) {
        return QStringLiteral("AI 功能还没打开。打开开关后即可使用。");
    }
    return QStringLiteral("还没有配置 API key。填入自己的 DeepSeek key 之后，这里就能把一段通知或聊天记录直接整理成待办。");
}

QString AiComposeSheetState::introText() const
{
    return m_images.isEmpty()
               ? QStringLiteral("把通知、群消息、邮件内容粘进来，AI 会读出标题、截止时间、地点和要做的小步骤。")
               : QStringLiteral("AI 会读出图里的文字（通知、群消息、海报、课表截图都行），整理成待办。");
}

QString AiComposeSheetState::addRowText() const
{
    return m_images.isEmpty() ? QStringLiteral("添加图片（截图也能识别）") : QStringLiteral("再加一张");
}

QString AiComposeSheetState::countText() const
{
    if (m_images.isEmpty()) {
        return {};
    }
    // The count can exceed the limit because the caller's pictures are not cut: five passed in
    // with a limit of three read as five chosen, at most three.
    return QStringLiteral("已选 ") + QString::number(m_images.size()) + QStringLiteral(" 张 · 最多 ") +
           QString::number(kPickLimit) + QStringLiteral(" 张");
}

QString AiComposeSheetState::startLabel() const
{
    return m_images.isEmpty() ? QStringLiteral("开始整理") : QStringLiteral("识别图中内容");
}

QString AiComposeSheetState::placeholder()
{
    return QStringLiteral("例如：关于本周五前提交《数据结构》实验报告的通知……");
}

void AiComposeSheetState::setText(const QString& text)
{
    // Equal text returns early, so a two-way binding that writes the value back does not signal
    // again.
    if (text == m_text) {
        return;
    }
    m_text = text;
    emit textChanged();
    // Without a note to remove, typing does not emit changed(), which leaves the bindings on
    // pictures and labels alone.
    if (m_error) {
        m_error.reset();
        rebuild();
    }
}

void AiComposeSheetState::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    // The detached coroutine can outlive the state, so the lambda captures a QPointer and not
    // this.
    const ComposeSheetRef self(this);
    runDetached([self] { return loading(self); }, kComposeConsole);
}

QCoro::Task<void> AiComposeSheetState::loading(ComposeSheetRef self)
{
    QCoro::Task<> load = AiConfig::instance().load();
    co_await std::move(load);
    if (!stillShown(self)) {
        co_return;
    }
    self->m_loaded = true;
    self->rebuild();
}

void AiComposeSheetState::removeImage(int index)
{
    // The busy check keeps the pictures on display the same as those already copied for the
    // running request.
    if (index < 0 || index >= m_images.size() || m_busy) {
        return;
    }
    m_images.removeAt(index);
    rebuild();
}

QList<FileNotTaken> AiComposeSheetState::addPicked(const QStringList& paths)
{
    QList<FileNotTaken> leftOut;
    QStringList pictures;
    for (const QString& path : paths) {
        if (path.isEmpty()) {
            continue;
        }
        if (AiImage::looksLikeImage(path)) {
            pictures.append(path);
        } else {
            leftOut.append(FileNotTaken{QFileInfo(path).fileName(),
                                        QStringLiteral("不是能识别的图片（png、jpg、jpeg、gif、webp、bmp、heic）")});
        }
    }
    // With no picture among the paths, a shown error note stays and nothing is rebuilt.
    if (pictures.isEmpty()) {
        return leftOut;
    }
    for (const QString& path : std::as_const(pictures)) {
        // Tested before the limit, so a picture that is already in a full list is passed over
        // silently and not reported as left out.
        if (m_images.contains(path)) {
            continue;
        }
        // The caller's pictures count as well: with two present and a limit of three, picking
        // three new ones adds the first and reports the other two.
        if (m_images.size() >= kPickLimit) {
            leftOut.append(FileNotTaken{QFileInfo(path).fileName(),
                                        QStringLiteral("最多 %1 张，这张没有加上").arg(kPickLimit)});
            continue;
        }
        m_images.append(path);
    }
    m_error.reset();
    rebuild();
    return leftOut;
}

void AiComposeSheetState::pickImages()
{
    const ComposeSheetRef self(this);
    runDetached([self] { return _pickImages(self); }, kComposeConsole);
}

void AiComposeSheetState::run()
{
    const ComposeSheetRef self(this);
    runDetached([self] { return _run(self); }, kComposeConsole);
}

void AiComposeSheetState::openSettings()
{
    if (!m_shown) {
        return;
    }
    // The kit's popups stand over the navigator, so the sheet steps aside first.
    emit stepAside();
    QQuickItem* page = AiSettingsPageState::open();
    // The sheet has already stepped aside, so a page that did not open must bring it back at once.
    if (!page) {
        emit comeBack();
        return;
    }
    // The page's destruction is the sign that it closed. With this as the context object, the
    // connection ends if the state goes first.
    connect(page, &QObject::destroyed, this, [this] {
        if (!m_shown) {
            return;
        }
        rebuild();
        emit comeBack();
    });
}

QCoro::Task<void> AiComposeSheetState::_pickImages(ComposeSheetRef self)
{
    if (!stillShown(self) || self->m_busy) {
        co_return;
    }
    PickedImages picked;
    std::exception_ptr failure;
    try {
        QCoro::Task<PickedImages> picking = AiImagePicker::instance().pickImages();
        picked = co_await std::move(picking);
    } catch (...) {
        // Kept until the check below, since the state that would show the message may be gone by
        // now.
        failure = std::current_exception();
    }
    if (!stillShown(self)) {
        co_return;
    }
    if (failure) {
        self->m_error = QStringLiteral("选图失败：") + FriendlyError::shortText(failure, QStringLiteral("这张图读不出来"));
        self->rebuild();
        co_return;
    }
    // A cancelled pick arrives with both lists empty and changes nothing.
    QList<FileNotTaken> notTaken = picked.notTaken;
    notTaken += self->addPicked(picked.paths);
    // The files that were chosen but not added (unreadable, no picture, beyond three) are named
    // with why; the others are in.
    if (!notTaken.isEmpty()) {
        // Set after addPicked(), which clears the note when the pick holds pictures; the other
        // order would lose this message.
        self->m_error = QStringLiteral("选图失败：") + FileTrouble::lines(notTaken);
        self->rebuild();
    }
}

QCoro::Task<void> AiComposeSheetState::_run(ComposeSheetRef self)
{
    if (!stillShown(self) || self->m_busy) {
        co_return;
    }
    self->m_busy = true;
    self->m_error.reset();
    self->rebuild();
    // Copies, because setText() still works while the request runs and the state itself may
    // disappear during the wait.
    const QStringList images = self->m_images;
    const QString text = self->m_text;
    std::optional<AiTaskDraft> draft;
    std::optional<QString> error;
    try {
        if (!images.isEmpty()) {
            QCoro::Task<AiTaskDraft> making = AiTaskDraft::fromImages(images, text);
            draft = co_await std::move(making);
        } else {
            QCoro::Task<AiTaskDraft> making = AiTaskDraft::fromText(text);
            draft = co_await std::move(making);
        }
    } catch (const AiException& e) {
        // The message of an AiException is shown as it stands; other exceptions are reduced to a
        // short text with a fallback.
        error = e.message();
    } catch (...) {
        error = FriendlyError::shortText(std::current_exception(), QStringLiteral("AI 没能整理出结果，请稍后重试"));
    }
    if (!stillShown(self)) {
        co_return;
    }
    // Both outcomes below must pass this line: with m_busy left set, the sheet would refuse every
    // further run and pick.
    self->m_busy = false;
    if (draft) {
        // Stored before finished() is emitted, because that signal closes the sheet and show()
        // then takes the draft from the state.
        self->m_draft = std::move(draft);
        self->rebuild();
        emit self->finished();
        co_return;
    }
    self->m_error = error;
    self->rebuild();
}
