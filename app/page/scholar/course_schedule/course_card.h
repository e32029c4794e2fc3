#pragma once

#include "model/session.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The timetable cards' shared side (QML singleton "CourseCard"): the process-wide switch that
// hides the texts of every card, on the timetable page and in the calendar tab alike, and the
// card texts for QML.
//
// `courseCardHideText` starts false in every run and is never stored. A long press (on the
// desktop a right click) on any card, or the timetable page's switch, changes it; every card
// and the switch observe it.
//
// QML hands a card its entries as maps {id, name, location, time}: id and location are null
// when absent, time is the list of period numbers (toVariant / fromVariant).
class CourseCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool courseCardHideText READ courseCardHideText WRITE setCourseCardHideText NOTIFY
                   courseCardHideTextChanged)

public:
    static CourseCard* instance();
    static CourseCard* create(QQmlEngine*, QJSEngine*);

    bool courseCardHideText() const { return m_hideText; }
    void setCourseCardHideText(bool hide);
    Q_INVOKABLE void toggleCourseCardHideText() { setCourseCardHideText(!m_hideText); }

    // CourseCardText for QML: the title and subtitle of the entries (empty while hidden), and
    // the title's line cap.
    Q_INVOKABLE QString title(const QVariantList& sessions, bool hidden) const;
    Q_INVOKABLE QString subtitle(const QVariantList& sessions, bool hidden) const;
    Q_INVOKABLE int titleMaxLines(int sessionCount) const;

    static QVariantMap toVariant(const Session& session);
    static QVariantList toVariant(const QList<Session>& sessions);
    static Session fromVariant(const QVariantMap& map);
    static QList<Session> fromVariant(const QVariantList& list);

signals:
    void courseCardHideTextChanged();

private:
    explicit CourseCard(QObject* parent = nullptr) : QObject(parent) {}
    bool m_hideText = false;
};

// The C++ side of the same switch.
inline bool courseCardHideText()
{
    return CourseCard::instance()->courseCardHideText();
}

inline void toggleCourseCardHideText()
{
    CourseCard::instance()->toggleCourseCardHideText();
}
