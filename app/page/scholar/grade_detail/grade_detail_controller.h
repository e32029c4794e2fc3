#pragma once

#include "model/semester.h"
#include "utils/gpa_helper.h"
#include "utils/holder.h"

#include <QList>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class DatabaseHelper;
class Scholar;

// One figure card of a brief: the caption, the value and, for the four-point cards, the legacy
// four-point value shown after it.
struct GradeBriefFigure {
    QString caption;
    QString value;
    QString extra;  // empty: none
};

// The state of the grade page "成绩" (GradeDetailPage.qml): the student's semesters that hold
// grades, the chosen semester, custom mode and the custom selection (grade id → ticked).
//
// The single source of truth for the selection is the box "dbCustomGpa" under "selectList": it is
// read when the page opens and written whole after every change, in the order of the changes
// (each save hands the gateway its own copy, and the gateway takes a put at the moment it is
// asked). A tick flipped by tapping a card body is saved at once too, like the check box, so a
// restart never loses it. A stored selection the gateway cannot read opens the page with nothing
// ticked and one warning in the diagnostic log; the stored entry stays until the next save.
//
// The page builds one when it opens and registers it in the service locator by type (see
// GradeDetailControllerAnchor); its cards find it there. While open it follows every change of
// "scholar"; onClose ends that. The figures are plain functions of the record and the selection,
// so the tests read them without a display.
class GradeDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the grade page")
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(int safeIndex READ safeIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool customMode READ customMode WRITE setCustomMode NOTIFY customModeChanged)
    Q_PROPERTY(bool hasGrades READ hasGrades NOTIFY semestersChanged)
    Q_PROPERTY(int semesterCount READ semesterCount NOTIFY semestersChanged)
    // Goes up with every rebuild of the semester list; the page's bindings read it.
    Q_PROPERTY(int revision READ revision NOTIFY semestersChanged)
    // Goes up with every change of the selection.
    Q_PROPERTY(int selectionRevision READ selectionRevision NOTIFY selectionChanged)

public:
    // Finds "scholar" and "db" in the service locator; either may be missing (an empty record,
    // nothing read or stored).
    explicit GradeDetailController(QObject* parent = nullptr);
    GradeDetailController(Holder<Scholar>* scholar, DatabaseHelper* db, QObject* parent = nullptr);
    ~GradeDetailController() override;

    // Fills the semesters, follows "scholar", reads the selection, selects semester 0 and turns
    // custom mode off.
    void init();
    // Stops following "scholar".
    void onClose();

    // Rebuilds the semesters with grades; an index at or past the end of a non-empty list goes
    // back to 0.
    Q_INVOKABLE void refreshSemesters();
    bool hasGrades() const { return !m_semesters.isEmpty(); }
    int semesterCount() const { return static_cast<int>(m_semesters.size()); }
    const QList<Semester>& semestersWithGrades() const { return m_semesters; }
    int selectedIndex() const { return m_selectedIndex; }
    // The selected index when it names a semester, else 0.
    int safeIndex() const;
    Q_INVOKABLE void selectSemester(int index);
    bool customMode() const { return m_customMode; }
    void setCustomMode(bool on);
    int revision() const { return m_revision; }
    int selectionRevision() const { return m_selectionRevision; }

    const QHash<QString, bool>& selection() const { return m_selection; }
    Q_INVOKABLE bool isTicked(const QString& gradeId) const { return m_selection.value(gradeId, false); }
    // The check box and the card body: set or flip one grade's tick and save.
    Q_INVOKABLE void setTicked(const QString& gradeId, bool ticked);
    Q_INVOKABLE void flipTick(const QString& gradeId);
    Q_INVOKABLE bool isSemesterAllSelected(int index) const;
    Q_INVOKABLE void selectAllGradesInSemester(int index);
    Q_INVOKABLE void clearGradesInSemester(int index);
    Q_INVOKABLE void toggleSemesterSelection(int index);
    // The chip's right click in custom mode: selects the semester, then toggles it.
    Q_INVOKABLE void selectAndToggleSemester(int index);
    // "长按清空": every semester's ticks, saved.
    Q_INVOKABLE void clearSelection();
    // Writes the whole selection to the box (nothing without a gateway).
    void refreshCustomGpa();

    // The year of semester i: the credit-weighted means of it and its paired semester.
    GpaResult getYearStats(int index) const;
    // The same year's figures over major grades only.
    GpaResult getYearMajorGpa(int index) const;
    // The other semester of semester i's academic year; i itself when none or out of range.
    int getPairedSemesterIndex(int index) const;
    int getSelectedGradeCount(const Semester& semester) const;

    static QString _semesterChipTitle(const QString& name);
    static QString _semesterYearTag(const QString& name);
    // max(0, (W − 60) × (fivePoint − 1.4) / 3.6).
    Q_INVOKABLE static double barLength(double windowWidth, double fivePoint);

    // The two briefs, six figures each in reading order.
    QList<GradeBriefFigure> gradeBrief() const;
    QList<GradeBriefFigure> customGpaBrief() const;
    // Ticked grades and all the others of the listed semesters.
    GpaResult customSelectedStats() const;
    GpaResult customUnselectedStats() const;
    // Both in one walk: {ticked, others}.
    Tuple<GpaResult, GpaResult> customStats() const;

    // The brief of the current mode as {caption, value, extra} maps.
    Q_INVOKABLE QVariantList brief() const;
    // The chip of semester i: {title, value}.
    Q_INVOKABLE QVariantMap chip(int index) const;
    // The grades of the semester at safeIndex: {id, name, line, score, fivePoint} each.
    Q_INVOKABLE QVariantList gradeCards() const;

signals:
    void selectedIndexChanged();
    void customModeChanged();
    void semestersChanged();
    void selectionChanged();

private:
    void selectionEdited();
    void loadSelection();
    const Scholar* scholar() const;
    bool inRange(int index) const { return index >= 0 && index < m_semesters.size(); }

    QPointer<Holder<Scholar>> m_scholar;
    DatabaseHelper* m_db = nullptr;
    QMetaObject::Connection m_follow;
    QList<Semester> m_semesters;
    int m_selectedIndex = 0;
    bool m_customMode = false;
    // Looked up once per grade at every redraw: hashed, and sorted only when saved.
    QHash<QString, bool> m_selection;
    int m_revision = 0;
    int m_selectionRevision = 0;
};
