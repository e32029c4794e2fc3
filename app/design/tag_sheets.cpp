/*
 * Connects the tag manager and tag picker popups to the tag library and the task controller. QML
 * reaches it through the singleton, which converts colours, builds manager states and computes the
 * picker's offer; C++ code can await the two coroutines directly. Each coroutine opens a popup
 * through ModalKit and resumes when the request is answered.
 */
#include "design/tag_sheets.h"

#include "design/modal_kit.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_tags.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QQmlEngine>

#include <memory>

TagSheetKit::TagSheetKit(QObject* parent) : QObject(parent) {}

TagSheetKit* TagSheetKit::instance()
{
    static TagSheetKit* kit = new TagSheetKit;
    return kit;
}

TagSheetKit* TagSheetKit::create(QQmlEngine*, QJSEngine*)
{
    // Keeps the shared object out of the engine's ownership, so instance() stays valid after an
    // engine is destroyed.
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

QVariantList TagSheetKit::palette() const
{
    QVariantList colours;
    for (std::uint32_t argb : kTagPalette) {
        colours.append(QColor::fromRgba(argb));
    }
    return colours;
}

QColor TagSheetKit::colorOf(const QString& tag)
{
    return QColor::fromRgba(tagColorOf(tag));
}

quint32 TagSheetKit::argbOf(const QColor& color)
{
    return color.rgba();
}

QObject* TagSheetKit::createManager()
{
    auto* manager = new TagManagerState();
    // The manager has no parent, so the JavaScript garbage collector frees it once QML holds no
    // more references.
    QJSEngine::setObjectOwnership(manager, QJSEngine::JavaScriptOwnership);
    return manager;
}

QStringList TagSheetKit::pickerOffer(const QStringList& taskTags)
{
    QStringList library;
    try {
        // A missing store or a failed read counts as an empty library, so no exception reaches the
        // caller.
        if (DatabaseHelper* db = _tagDb()) {
            library = DatabaseModExt::getTagLibrary(*db);
        }
    } catch (...) {
    }
    return tagPickerOffer(library, taskTags);
}

void TagSheetKit::showManager()
{
    const std::function<void()> onChanged = [] {
        // The controller is looked up at each change, not when the sheet opens, and without one
        // the change is simply not passed on.
        if (TaskController* controller = Locator::tryFind<TaskController>()) {
            controller->tagLibraryChanged();
        }
    };
    runDetached([onChanged] { return showTagManager(onChanged); }, QStringLiteral("[Miravet]"));
}

QCoro::Task<void> showTagManager(std::function<void()> onChanged)
{
    // The state lives until the sheet has closed; saves still under way keep only a guarded
    // pointer to it and run `onChanged` themselves.
    auto manager = std::make_unique<TagManagerState>(std::move(onChanged));
    const QVariantMap properties{{QStringLiteral("manager"), QVariant::fromValue<QObject*>(manager.get())}};
    ModalRequest* request = ModalKit::instance()->openPopup(QStringLiteral("TagManagerPopup.qml"), properties, true);
    const QVariant answer = co_await *request;
    Q_UNUSED(answer);
}

QCoro::Task<std::optional<QString>> pickTagFromLibrary(QStringList tags)
{
    const QVariantMap properties{{QStringLiteral("offer"), TagSheetKit::pickerOffer(tags)}};
    ModalRequest* request = ModalKit::instance()->openPopup(QStringLiteral("TagPickerPopup.qml"), properties, true);
    const QVariant answer = co_await *request;
    // Cancelling and submitting a text that tagPickerSubmit reduces to nothing both end as
    // nullopt, so a returned tag is never empty.
    if (ModalRequest::isNothing(answer)) {
        co_return std::nullopt;
    }
    const QString tag = tagPickerSubmit(answer.toString());
    if (tag.isEmpty()) {
        co_return std::nullopt;
    }
    co_return tag;
}
