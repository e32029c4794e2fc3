#pragma once

#include "mod/focus/focus_stats_view.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class DatabaseHelper;

// The statistics page ("专注记录"): every figure is built again from the stored sessions at each
// redraw (refresh()); nothing is kept between redraws. A right click on a session row asks
// before deleting it; the empty view's button starts a free focus run.
class FocusStatsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QVariantList bigStats READ bigStats NOTIFY changed)
    Q_PROPERTY(bool hasHabit READ hasHabit NOTIFY changed)
    Q_PROPERTY(QString completion READ completion NOTIFY changed)
    Q_PROPERTY(QString averageRound READ averageRound NOTIFY changed)
    Q_PROPERTY(QString roundCount READ roundCount NOTIFY changed)
    Q_PROPERTY(QString interruptedLine READ interruptedLine NOTIFY changed)
    Q_PROPERTY(QVariantList week READ week NOTIFY changed)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QString allTimeLine READ allTimeLine NOTIFY changed)
    Q_PROPERTY(QString moreLine READ moreLine NOTIFY changed)

public:
    explicit FocusStatsController(QObject* parent = nullptr);

    Q_INVOKABLE void refresh();
    // The empty view's "开始一次自由专注".
    Q_INVOKABLE void startFreeFocus();
    // A right click on the session row with this uid.
    Q_INVOKABLE void confirmDelete(const QString& uid);
    QCoro::Task<void> _confirmDelete(QString uid);
    QCoro::Task<void> _startFreeFocus();

    const FocusStatsView& view() const { return m_view; }
    bool empty() const { return m_view.empty; }
    QVariantList bigStats() const;
    bool hasHabit() const { return m_view.hasHabit; }
    QString completion() const { return m_view.completion; }
    QString averageRound() const { return m_view.averageRound; }
    QString roundCount() const { return m_view.roundCount; }
    QString interruptedLine() const { return m_view.interruptedLine; }
    QVariantList week() const;
    QVariantList cards() const;
    QVariantList entries() const;
    QString allTimeLine() const { return m_view.allTimeLine; }
    QString moreLine() const { return m_view.moreLine; }

signals:
    void changed();

private:
    FocusStatsView m_view;
};

// Opens the statistics page on the root navigator; completes when it has closed.
QCoro::Task<void> openFocusStatsPage();
