#pragma once

#include "model/grade.h"
#include "model/semester.h"
#include "utils/gpa_helper.h"
#include "utils/holder.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class DatabaseHelper;
class Scholar;

// The state of the weighted GPA page "加权成绩" (WeightedGpaPage.qml): a weight of 0.8, 1.0 or
// 1.2 per grade id (1.0 when absent), the chosen semester and the all-grades mode.
//
// The weights live in the box "dbCustomGpa" under "weightedGpa": read when the page opens,
// written whole after every change (GradeStore). Every opening builds and registers a new
// controller (WeightedGpaControllerAnchor), so the semester and the mode start afresh, as on the
// grade page. While open it follows "scholar"; a selected index that no longer names a semester
// shows an empty list and no marked chip until another chip is chosen.
class WeightedGpaController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the weighted GPA page")
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE selectSemester NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool allGradesMode READ allGradesMode WRITE setAllGradesMode NOTIFY allGradesModeChanged)
    Q_PROPERTY(int semesterCount READ semesterCount NOTIFY semestersChanged)
    Q_PROPERTY(int revision READ revision NOTIFY semestersChanged)
    Q_PROPERTY(int weightsRevision READ weightsRevision NOTIFY weightsChanged)

public:
    // The slider's three stops, exactly.
    static constexpr double kStops[3] = {0.8, 1.0, 1.2};

    explicit WeightedGpaController(QObject* parent = nullptr);
    WeightedGpaController(Holder<Scholar>* scholar, DatabaseHelper* db, QObject* parent = nullptr);
    ~WeightedGpaController() override;

    // Reads the weights, fills the semesters and follows "scholar".
    void init();
    void onClose();

    // Rebuilds the semesters with grades; leaves the selected index alone.
    Q_INVOKABLE void refreshSemesters();
    const QList<Semester>& semestersWithGrades() const { return m_semesters; }
    int semesterCount() const { return static_cast<int>(m_semesters.size()); }
    int revision() const { return m_revision; }
    int weightsRevision() const { return m_weightsRevision; }
    int selectedIndex() const { return m_selectedIndex; }
    void selectSemester(int index);
    bool allGradesMode() const { return m_allGrades; }
    void setAllGradesMode(bool on);

    QList<Grade> getAllGrades() const;
    QList<Grade> getCurrentSemesterGrades() const;
    GpaResult calculateCurrentSemesterWeightedGpa() const;
    Q_INVOKABLE double getWeight(const QString& gradeId) const { return m_weights.value(gradeId, 1.0); }
    Q_INVOKABLE void setWeight(const QString& gradeId, double weight);
    // The slider's stop 0, 1 or 2 (clamped) stored as 0.8, 1.0 or 1.2.
    Q_INVOKABLE void setWeightStop(const QString& gradeId, int stop);
    // The stop nearest to a weight.
    Q_INVOKABLE static int stopOf(double weight);
    // "重置": every grade weighs 1.0 again.
    Q_INVOKABLE void resetWeights();
    void refreshWeightedGpa();
    const QMap<QString, double>& weights() const { return m_weights; }

    // {credits, gpa} texts of the brief.
    Q_INVOKABLE QVariantMap brief() const;
    Q_INVOKABLE QVariantMap chip(int index) const;
    // Why the brief can differ from the selected semester's chip, or "": the chip shows the
    // figures the semester record carries, the brief those computed from the semester's listed
    // grades, and a record whose own figures count other grades (the demo semester counts both
    // attempts of a retaken course) does not match them even with every weight at 1.0. Said only
    // when the two differ as shown; never in all-grades mode, which has no chip.
    Q_INVOKABLE QString briefNote() const;
    // The counted grades of the current set sorted by name: {id, name, line, score} each.
    Q_INVOKABLE QVariantList gradeCards() const;

signals:
    void selectedIndexChanged();
    void allGradesModeChanged();
    void semestersChanged();
    void weightsChanged();

private:
    void weightsEdited();

    QPointer<Holder<Scholar>> m_scholar;
    DatabaseHelper* m_db = nullptr;
    QMetaObject::Connection m_follow;
    QList<Semester> m_semesters;
    QMap<QString, double> m_weights;
    int m_selectedIndex = 0;
    bool m_allGrades = false;
    int m_revision = 0;
    int m_weightsRevision = 0;
};
