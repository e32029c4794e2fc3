#pragma once

#include "tutorial/tutorial_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QQuickItem;

// The ways into the tutorial screens. Each takes the view it was started from as its context:
// an asynchronous step goes on only while that view is still there (an item still in a window,
// any other object still alive), so a page closed in the meantime is never closed twice and
// nothing opens over a screen the student has already left.

// Notes that the centre was opened, pushes the tutorial centre on the root navigator and
// completes when it is closed.
QCoro::Task<> openTutorialCenter(QPointer<QObject> context);

// Pushes the page of the tutorial with that id and completes when it is closed; an id that is
// not in the registry does nothing.
QCoro::Task<> openTutorial(QPointer<QObject> context, QString id);

// The one-time invitation to the tutorials, run after the desktop frame's first frame. Once any
// tutorial is seen, the centre was opened or the invitation was handled, it only marks itself as
// handled. Otherwise, while the context is there, it marks itself and asks; "去看看" opens the
// centre. With the context gone nothing is marked, so a later start asks again.
QCoro::Task<> promptTutorialIntroOnce(QPointer<QObject> context);

// What the step view of a tutorial draws for one step (TutorialStepFrame.qml): "kind" ("text",
// "tips", "image", "compare", "action"), "title", and per kind "paragraphs", "tips", "images"
// and "caption" (absent when the step has none), "leftTitle", "leftItems", "rightTitle",
// "rightItems", or "body", "buttonLabel" and "target" (the TutorialTarget's index). The action
// button hands the target to the step view's onTarget.
QVariantMap buildTutorialStep(const TutorialStep& step);

namespace TutorialScreens {

// Whether the context is still there: alive, and when it is a view, still in a window.
bool isMounted(QObject* context);
// Closes a page of the root navigator together with whatever was opened over it; nothing when
// it is no longer on the stack.
void closePage(QQuickItem* page);
// Where the picture of an asset path ("assets/tutorial/…") is read from: the program's own
// resources, or below the folder set with setAssetBase (renders and screen tests).
QUrl assetUrl(const QString& path);
void setAssetBase(const QUrl& base);
QUrl assetBase();

}  // namespace TutorialScreens
