#pragma once

#include "model/focus_session.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>

// The focus time spent on a course (the last section of the course detail page): the total,
// the number of runs and the five newest runs. It reads the stored sessions each time it is
// built and observes nothing.
class CourseFocusState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString courseId READ courseId WRITE setCourseId NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // "一共专注 1 小时 35 分" and "6 次".
    Q_PROPERTY(QString total READ total NOTIFY changed)
    Q_PROPERTY(QString count READ count NOTIFY changed)
    // The five newest runs: start ("3-9 08:05") and time.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // More than five runs: the note "（只列最近 5 次）" shows.
    Q_PROPERTY(bool more READ more NOTIFY changed)
    // The empty hint's two lines; the second follows the setting that links free focus runs
    // to the course whose class is running.
    Q_PROPERTY(QString hintFirst READ hintFirst CONSTANT)
    Q_PROPERTY(QString hintSecond READ hintSecond NOTIFY changed)

public:
    explicit CourseFocusState(QObject* parent = nullptr);

    struct Summary {
        std::chrono::microseconds total{0};
        int count = 0;
        QList<FocusSession> newest;  // at most five
        bool more = false;
    };
    // The course's sessions among `all` (newest first): its own course id and a focused time
    // above zero, in that order. Nothing for an empty id.
    static QList<FocusSession> sessionsOf(const QList<FocusSession>& all, const QString& courseId);
    static Summary summarize(const QList<FocusSession>& sessions);
    // The sessions of the gateway registered as "db"; nothing without one.
    static QList<FocusSession> storedSessions(const QString& courseId);
    // A duration as focusHuman writes it ("59 秒", "45 分", "1 小时", "1 小时 35 分").
    static QString human(std::chrono::microseconds d);
    static QString startText(const DateTime& startedAt);
    static QString hintSecondLine(bool attributeToCourse);

    QString courseId() const { return m_courseId; }
    void setCourseId(const QString& id);
    // Reads the stored sessions and the setting again.
    Q_INVOKABLE void reload();

    bool empty() const { return m_summary.count == 0; }
    QString total() const;
    QString count() const;
    QVariantList rows() const;
    bool more() const { return m_summary.more; }
    QString hintFirst() const { return QStringLiteral("这门课还没有专注记录。"); }
    QString hintSecond() const { return hintSecondLine(m_attribute); }

signals:
    void changed();

private:
    QString m_courseId;
    Summary m_summary;
    bool m_attribute = true;
};
