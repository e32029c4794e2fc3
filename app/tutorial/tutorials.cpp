/*
 * Gives QML one object over the tutorial registry, the store and the functions that open tutorial
 * pages. Reads go straight to the store and are put into variant maps and lists. Changes and
 * openings are started through runDetached() and not awaited, so QML learns of a change through
 * revisionChanged, which is passed on from the store. Ids from QML are looked up in the registry
 * first for changes and for hasSeen().
 */
#include "tutorial/tutorials.h"

#include "tutorial/tutorial_entry.h"
#include "tutorial/tutorial_model.h"
#include "tutorial/tutorial_registry.h"
#include "tutorial/tutorial_store.h"
#include "utils/run_detached.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

namespace {

const QString kTutorialsWork = QStringLiteral("[tutorial]");

// The store's changes, each with its own copy of the tutorial.
QCoro::Task<> change(Tutorial tutorial, int what, int index)
{
    TutorialStore& store = TutorialStore::instance();
    // The codes are 0 reset, 1 save progress, 2 mark seen and anything else mute; index matters
    // for 1 alone. The tutorial parameter lives in this coroutine's frame, so the references given
    // to the store hold until the write is done.
    switch (what) {
    case 0: co_await store.reset(tutorial); break;
    case 1: co_await store.saveProgress(tutorial, index); break;
    case 2: co_await store.markSeen(tutorial); break;
    default: co_await store.mute(tutorial); break;
    }
}

void changeDetached(const QString& id, int what, int index = 0)
{
    const Tutorial* found = TutorialRegistry::byId(id);
    // An unknown id is dropped silently: no change and no revision.
    if (!found) {
        return;
    }
    const Tutorial tutorial = *found;
    runDetached([tutorial, what, index] { return change(tutorial, what, index); }, kTutorialsWork);
}

}  // namespace

Tutorials::Tutorials(QObject* parent) : QObject(parent)
{
    // The store's signal carries the number, this one carries nothing; Qt lets the receiver take
    // fewer arguments, and QML reads revision() afresh.
    connect(&TutorialStore::instance(), &TutorialStore::revisionChanged, this, &Tutorials::revisionChanged);
}

Tutorials* Tutorials::instance()
{
    static Tutorials* tutorials = new Tutorials;
    return tutorials;
}

Tutorials* Tutorials::create(QQmlEngine*, QJSEngine*)
{
    Tutorials* tutorials = instance();
    // Without this the QML engine would own the singleton and delete it on its own shutdown,
    // leaving instance() with a dangling pointer.
    QJSEngine::setObjectOwnership(tutorials, QJSEngine::CppOwnership);
    return tutorials;
}

int Tutorials::revision() const
{
    return TutorialStore::instance().revision();
}

QUrl Tutorials::assetBase() const
{
    return TutorialScreens::assetBase();
}

void Tutorials::setAssetBase(const QUrl& base)
{
    // Setting the same base again emits nothing, so picture bindings are not evaluated for no
    // reason.
    if (base == TutorialScreens::assetBase()) {
        return;
    }
    TutorialScreens::setAssetBase(base);
    emit assetBaseChanged();
}

QVariantList Tutorials::groups() const
{
    TutorialStore& store = TutorialStore::instance();
    QVariantList out;
    for (const TutorialGroupEntry& entry : store.visibleGrouped()) {
        QVariantList rows;
        for (const Tutorial& tutorial : entry.tutorials) {
            // The seen value is a snapshot taken while the list is built; it becomes current again
            // when revisionChanged makes QML read groups anew.
            rows.append(QVariantMap{{QStringLiteral("id"), tutorial.id},
                                    {QStringLiteral("title"), tutorial.title},
                                    {QStringLiteral("summary"), tutorial.summary},
                                    {QStringLiteral("seen"), store.hasSeen(tutorial)}});
        }
        out.append(QVariantMap{{QStringLiteral("label"), tutorialGroupLabel(entry.group)},
                               {QStringLiteral("tutorials"), rows}});
    }
    return out;
}

int Tutorials::count() const
{
    return int(TutorialRegistry::all().size());
}

int Tutorials::pendingCount() const
{
    return int(TutorialStore::instance().pending().size());
}

bool Tutorials::hasSeen(const QString& id) const
{
    const Tutorial* found = TutorialRegistry::byId(id);
    return found && TutorialStore::instance().hasSeen(*found);
}

QString Tutorials::settingsSubtitle() const
{
    try {
        return settingsSubtitleFor(count(), pendingCount());
    } catch (...) {
        // Should counting throw, the settings row still gets a text, one without numbers.
        return QStringLiteral("按功能一篇篇看，随时可以重看");
    }
}

QString Tutorials::settingsSubtitleFor(int total, int pending)
{
    // Tested first, since no tutorials also means none pending and would read as all seen. With 7
    // and 2 the text names both numbers; with 7 and 0 it says all are seen, which also covers
    // muted ones, as they are not pending.
    if (total == 0) {
        return QStringLiteral("教程还在写");
    }
    if (pending > 0) {
        return QStringLiteral("共 %1 篇，还有 %2 篇没看").arg(total).arg(pending);
    }
    return QStringLiteral("共 %1 篇，都看过了").arg(total);
}

QUrl Tutorials::assetUrl(const QString& path) const
{
    return TutorialScreens::assetUrl(path);
}

void Tutorials::openCenter(QObject* context)
{
    // The guarded pointer turns null if the QML item is destroyed before the task uses it; a raw
    // pointer would dangle.
    QPointer<QObject> ctx(context);
    runDetached([ctx] { return openTutorialCenter(ctx); }, kTutorialsWork);
}

void Tutorials::openTutorial(QObject* context, const QString& id)
{
    QPointer<QObject> ctx(context);
    // The leading :: picks the free function; the member of the same name would otherwise hide it.
    runDetached([ctx, id] { return ::openTutorial(ctx, id); }, kTutorialsWork);
}

void Tutorials::promptIntroOnce(QObject* context)
{
    QPointer<QObject> ctx(context);
    runDetached([ctx] { return promptTutorialIntroOnce(ctx); }, kTutorialsWork);
}

void Tutorials::reset(const QString& id)
{
    changeDetached(id, 0);
}

void Tutorials::saveProgress(const QString& id, int index)
{
    changeDetached(id, 1, index);
}

void Tutorials::markSeen(const QString& id)
{
    changeDetached(id, 2);
}

void Tutorials::mute(const QString& id)
{
    changeDetached(id, 3);
}

void Tutorials::forgetProgress()
{
    TutorialStore::instance().resetForTesting();
    // The store's reset raises no signal, so it is sent from here to make QML read the lists and
    // counts again.
    emit revisionChanged();
}
