#pragma once

#include "model/task.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <coroutine>
#include <memory>
#include <optional>

class DatabaseHelper;

// The stores and seams behind the course detail page's own sections, for the Qt Quick tests
// (the singleton CourseSectionsEnv of the module "CourseTest"):
//
// - a home of its own (so the Documents folder and "task_attachments" are fresh) with a real
//   box store in its Documents folder, registered as "db", and an empty "taskList";
// - a fixed clock (2026-03-09 10:00 local);
// - the file picker seam: the next pick answers with the files set by pickFiles(), may be held
//   open until releasePicker(), and counts its calls;
// - a recording file opener (nothing is opened outside the test);
// - the new-task sheet seam of the linked to-dos: scriptSheet(summary) answers the next sheet
//   with its draft under that summary, or with nothing for "".
//   The list's update time holder is registered too when missing.
class CourseSectionsEnv : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pickerCalls READ pickerCalls NOTIFY changed)
    Q_PROPERTY(int shared READ shared NOTIFY changed)
    Q_PROPERTY(int sheetCalls READ sheetCalls NOTIFY changed)

public:
    explicit CourseSectionsEnv(QObject* parent = nullptr);
    ~CourseSectionsEnv() override;

    Q_INVOKABLE void setUp();
    Q_INVOKABLE void tearDown();

    // A file outside the attachment folder: "png" (a 120 × 80 picture), anything else `bytes`
    // bytes. Returns its path.
    Q_INVOKABLE QString makeSource(const QString& name, const QString& kind, int bytes = 2048);
    // The next pick answers with these paths (their file names as the names); a path that does
    // not exist makes the copy fail.
    Q_INVOKABLE void pickFiles(const QStringList& paths);
    Q_INVOKABLE void holdPicker(bool hold);
    Q_INVOKABLE void releasePicker();

    // The demo course: a picture, a PDF, a picture whose file is gone, a picture stored by
    // another device; a comment of today and one of another day.
    Q_INVOKABLE void seedMount(const QString& courseId);
    // Open, completed and memo to-dos linked to the course, plus a deleted and an outdated one.
    Q_INVOKABLE void seedTasks(const QString& courseId);
    // `count` focus sessions of the course (newest first 25 min, 50 min, …), plus a zero-time
    // one, one of another course and one without course.
    Q_INVOKABLE void seedFocus(const QString& courseId, int count);
    Q_INVOKABLE void setAttributeToCourse(bool on);
    Q_INVOKABLE void scriptSheet(const QString& summary);
    int sheetCalls() const { return m_sheetCalls; }
    Q_INVOKABLE QString lastDraftCourseId() const { return m_lastDraftCourseId; }
    // The linked to-dos in "taskList": "summary|status" each.
    Q_INVOKABLE QStringList listedTasks() const;
    // The stored task list's size.
    Q_INVOKABLE int storedTaskCount() const;
    // The stored mount of a course as JSON text, "" when none.
    Q_INVOKABLE QString storedMount(const QString& courseId) const;
    Q_INVOKABLE QString screensFolder() const;

    int pickerCalls() const { return m_pickerCalls; }
    int shared() const { return m_shared; }

    // For the seams.
    class Picker;
    class Share;
    void countPick() { ++m_pickerCalls; emit changed(); }
    void countShare() { ++m_shared; emit changed(); }
    bool held() const { return m_hold; }
    QStringList takePicked();
    void waitForRelease(std::coroutine_handle<> h) { m_waiting = h; }
    std::optional<Task> answerSheet(const Task& draft);

signals:
    void changed();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    int m_pickerCalls = 0;
    int m_shared = 0;
    bool m_hold = false;
    std::coroutine_handle<> m_waiting;
    QStringList m_picked;
    std::optional<QString> m_sheetAnswer;
    int m_sheetCalls = 0;
    QString m_lastDraftCourseId;
};
