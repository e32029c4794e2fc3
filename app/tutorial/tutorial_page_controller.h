#pragma once

#include "tutorial/tutorial_model.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The state of one tutorial page (TutorialPage.qml): the step on screen, the progress bar's
// share, the counter and what the buttons do. The page opens on the last step shown; each move
// is saved without waiting; "看完了" marks the tutorial seen and closes the page; the "more"
// sheet goes back to the first step or mutes the tutorial. Every close waits for nothing but
// checks that the page is still there first.
class TutorialPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tutorialId READ tutorialId WRITE setTutorialId NOTIFY tutorialChanged)
    // The page this controller belongs to: what the closes close.
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString title READ title NOTIFY tutorialChanged)
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(int stepCount READ stepCount NOTIFY tutorialChanged)
    Q_PROPERTY(double ratio READ ratio NOTIFY indexChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY indexChanged)
    // The main button finishes ("看完了") rather than moving on ("下一步").
    Q_PROPERTY(bool isLast READ isLast NOTIFY indexChanged)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY indexChanged)
    Q_PROPERTY(QString mainLabel READ mainLabel NOTIFY indexChanged)
    // buildTutorialStep of the step on screen (empty without steps).
    Q_PROPERTY(QVariantMap step READ step NOTIFY indexChanged)

public:
    explicit TutorialPageController(QObject* parent = nullptr);

    QString tutorialId() const { return m_tutorial.id; }
    void setTutorialId(const QString& id);
    // Shows a tutorial that is not in the registry (the first one of a list in the form of
    // tutorials.json); false when the text cannot be read. For previews and screen tests.
    Q_INVOKABLE bool loadTutorialJson(const QString& json);
    void setTutorial(const Tutorial& tutorial);
    const Tutorial& tutorial() const { return m_tutorial; }

    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);

    QString title() const { return m_tutorial.title; }
    int index() const { return m_index; }
    int stepCount() const { return int(m_tutorial.steps.size()); }
    double ratio() const;
    QString counterText() const;
    bool isLast() const { return m_index >= stepCount() - 1; }
    bool hasPrevious() const { return m_index >= 1; }
    QString mainLabel() const;
    QVariantMap step() const;

    // Shows the step (brought into the steps) and saves it as the last one shown.
    Q_INVOKABLE void go(int index);
    // The main button: the next step, or finishing on the last.
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous() { go(m_index - 1); }
    // Marks the tutorial seen, then closes the page if it is still there.
    Q_INVOKABLE void finish();
    // The sheet "回到第一步" / "不再提示这篇" / "取消".
    Q_INVOKABLE void showMore();
    // An action step's button: closes the page, then hands the target to the router.
    Q_INVOKABLE void handleTarget(int target);

signals:
    void tutorialChanged();
    void pageChanged();
    void indexChanged();

private:
    Tutorial m_tutorial;
    int m_index = 0;
    QPointer<QQuickItem> m_page;
};
