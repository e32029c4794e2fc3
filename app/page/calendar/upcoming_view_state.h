#pragma once

#include "model/upcoming_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The state of one upcoming face (UpcomingView.qml holds one): the items the page handed over
// and the pinned key, the running item the user put on top. The pin lives in memory only: it is
// set by the running picker, dropped when a new list no longer has that item running, and goes
// with the face (leaving the face for another one forgets it; a picker answer that arrives
// after the face has gone is ignored).
//
// What the face shows is UpcomingViewModel's pure function of (items, now, pin); `build` reads
// the clock once per build and keeps that build, so a tap acts on the items the user sees.
class UpcomingViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // What UpcomingItems.build gives (an UpcomingItemList); anything else reads as no items.
    Q_PROPERTY(QVariant items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QString pinnedKey READ pinnedKeyText NOTIFY pinnedKeyChanged)
    // Goes up with every change that calls for a new build.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    explicit UpcomingViewState(QObject* parent = nullptr);

    QVariant items() const { return m_itemsValue; }
    void setItems(const QVariant& items);
    void setItemList(QList<UpcomingItem> items);
    const QList<UpcomingItem>& itemList() const { return m_items; }
    const std::optional<QString>& pinnedKey() const { return m_pinnedKey; }
    QString pinnedKeyText() const { return m_pinnedKey.value_or(QString()); }
    void setPinnedKey(std::optional<QString> key);
    int revision() const { return m_revision; }

    // {empty, head: {key, running, accent, countdown, kindLabel, title, timeLine, location, detail},
    //  deck: [{height, inset, radius, top, bottom, shadow, shadowColor, shadowOffset, shadowBlur}],
    //  rows: [{key, accent, title, line}], runningCount}. The clock is read once.
    Q_INVOKABLE QVariantMap build(bool dark);

    // Opens an item of the last build: a task's page on the list's live task with that uid
    // (nothing when it has gone), else a class's or an exam's sheet, else nothing.
    Q_INVOKABLE void open(const QString& key);
    // The running picker over the last build's running items; a choice pins that item.
    Q_INVOKABLE void openRunningPicker();

signals:
    void itemsChanged();
    void pinnedKeyChanged();
    void revisionChanged();

private:
    const UpcomingItem* itemOf(const QString& key) const;
    void bump();

    QVariant m_itemsValue;
    QList<UpcomingItem> m_items;
    std::optional<QString> m_pinnedKey;
    int m_revision = 0;
    // The last build's running items and top key, for the picker.
    QList<UpcomingItem> m_running;
    QString m_topKey;
};
