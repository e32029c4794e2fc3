#pragma once

#include "mod/option_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the course-code mapping editor (CourseIdMappingEditPage.qml and its pop-up form
// CourseIdMappingEditForm.qml) works on: the settings record's mapping list, held by the
// settings controller registered as "optionController". The editor changes that list in place
// and never writes storage: the controller's worker stores the whole list on every change. After
// each change the student's grades are grouped again (Scholar::recalculateGpa) and "scholar" is
// refreshed, without waiting; a failure there is logged and changes nothing else.
class CourseIdMappingEditState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The mapping list as a list model (modelData: CourseIdMap with id1, id2, comment); null
    // without a settings controller.
    Q_PROPERTY(QObject* mappings READ mappings CONSTANT)

public:
    // Over the controller registered as "optionController".
    explicit CourseIdMappingEditState(QObject* parent = nullptr);
    CourseIdMappingEditState(OptionController* controller, QObject* parent = nullptr);

    QObject* mappings() const;

    // A row as the page shows it: the note, "： ", the original code, " <-> ", the new code.
    Q_INVOKABLE static QString rowText(const QString& comment, const QString& id1, const QString& id2);
    // Every field holds something (spaces count).
    Q_INVOKABLE static bool isComplete(const QString& id1, const QString& id2, const QString& comment);

    // Removes the mapping at `row`, then regroups the grades.
    Q_INVOKABLE void remove(int row);
    // The form's saving steps 2 and 3: false, changing nothing, when a field is empty; else every
    // mapping that mentions either code (as original or as new code) goes, and the new one is
    // appended with the texts exactly as typed. The form closes and then calls recalculate().
    Q_INVOKABLE bool add(const QString& id1, const QString& id2, const QString& comment);
    // Regroups the grades under the current list and refreshes "scholar", without waiting.
    Q_INVOKABLE void recalculate();
    // Opens the form as a modal pop-up from the bottom of the window.
    Q_INVOKABLE void openForm();

    // Lets the settings row "自定义课程代码映射" push the editor.
    static void installHook();

private:
    static QCoro::Task<void> regroup(QPointer<ScholarHolder> scholar);

    QPointer<OptionController> m_controller;
};
