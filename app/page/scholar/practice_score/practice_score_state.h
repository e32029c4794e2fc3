#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class PracticeScoreItem;
class Scholar;

// What the practice-score views (PracticeScoreColumns, PracticeScorePage,
// PracticeScoreDetailPage) read: the shared student record "scholar" turned into the texts of
// PracticeScoreTexts, as plain maps for QML, and the two ways to open the pages. The views call
// it when they are built and keep no state; the home screen's columns call it again whenever the
// record changes. Without a registered student an empty record is read.
class PracticeScoreState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static PracticeScoreState* instance();
    static PracticeScoreState* create(class QQmlEngine*, class QJSEngine*);

    // {values: three totals with two decimals, passedLine: the pass-mark line or ""}.
    Q_INVOKABLE QVariantMap columns() const;
    // Everything the category page shows: title, navTitle, total, countsLine, summarySource,
    // dataSource, updatedText, summaryStale, detailsStale, detailsAvailable, noDetailsText,
    // countedTitle, othersTitle and the item maps of counted and others (see itemMap).
    Q_INVOKABLE QVariantMap categoryPage(int category) const;

    // Pushes the category page (1, 2 or 3) onto the root navigator.
    Q_INVOKABLE void openCategory(int category) const;
    // Pushes the detail page of an item map from categoryPage.
    Q_INVOKABLE void openDetail(const QVariantMap& item) const;

    static QVariantMap columns(const Scholar& scholar);
    static QVariantMap categoryPage(const Scholar& scholar, int category);
    // id, projectName, statusText, counts, typeLine, updatedText, cardScore, rows ({label, value}
    // eleven times) and note ("" when the item counts).
    static QVariantMap itemMap(const PracticeScoreItem& item);

private:
    explicit PracticeScoreState(QObject* parent = nullptr) : QObject(parent) {}
    static const Scholar& student();
};
