#pragma once

#include "model/failure_text.h"
#include "model/module_fetch_status.h"
#include "model/semester.h"
#include "model/todo.h"
#include "utils/holder.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ModalRequest;
class Option;
class Scholar;
class TimerHandle;

// The controller of the academic tab (学业). It shows the shared student record "scholar" to
// the academic home screen, remembers which semester the screen shows, keeps the three times
// since the last grade, timetable and homework updates ticking once a second, and runs the
// foreground refresh behind the screen's refresh button, the application-error sheet's
// "重新获取数据" and the connectivity panel's "重新检查".
//
// While any fetchData runs, one status feed ticks every 2.5 s: the first tick is silent (a
// refresh that ends within 5 s never shows a text), then each tick shows one queued module
// message, else the waiting text of a pending module (in rotation), else "正在完成刷新...", else
// one of three generic texts. statusText is null while nothing is to be shown.
//
// The academic tab builds one and registers it in the service locator by type (see
// ScholarControllerAnchor); it lives as long as the process. It owns its timers, which come from
// the installed timer source; it changes the student record only by sorting its homework.
class ScholarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the academic tab")
    Q_PROPERTY(QVariant statusText READ statusTextValue NOTIFY statusTextChanged)
    Q_PROPERTY(int selectedSemesterIndex READ selectedSemesterIndex WRITE setSelectedSemesterIndex NOTIFY
                   selectedSemesterIndexChanged)
    Q_PROPERTY(int activeFetches READ activeFetches NOTIFY activeFetchesChanged)
    // The three durations in seconds, for the freshness markers.
    Q_PROPERTY(double secondsSinceGradeUpdate READ secondsSinceGradeUpdate NOTIFY durationsChanged)
    Q_PROPERTY(double secondsSinceCourseUpdate READ secondsSinceCourseUpdate NOTIFY durationsChanged)
    Q_PROPERTY(double secondsSinceHomeworkUpdate READ secondsSinceHomeworkUpdate NOTIFY durationsChanged)
    // Goes up with every change of the student record; the screen's bindings read it so they
    // are evaluated again (the record itself is not a QML value).
    Q_PROPERTY(int revision READ revision NOTIFY scholarChanged)
    // The settings' "hideHomeGpa" (the record the settings controller writes).
    Q_PROPERTY(bool hideHomeGpa READ hideHomeGpa NOTIFY hideHomeGpaChanged)

public:
    using Duration = std::chrono::microseconds;

    // Finds "scholar" and "option" in the service locator; throws Locator::NotFound when either
    // is missing.
    explicit ScholarController(QObject* parent = nullptr);
    ScholarController(Holder<Scholar>& scholar, Option& option, QObject* parent = nullptr);
    ~ScholarController() override;

    const Scholar& scholar() const;
    QList<Semester> semesters() const;
    // The semester at selectedSemesterIndex, or the student's current one when the index is
    // out of range.
    Semester selectedSemester() const;
    // The four GPA figures by the settings' strategy: first attempts or best attempts.
    QList<double> gpa() const;
    // The homework, sorted in place by end time (items without one last). Sorted once per change
    // of the "scholar" holder; stable, so equal items keep their order.
    const QList<Todo>& todos();
    // Homework of this semester's courses that is not past due (no end time counts as open).
    QList<Todo> currentSemesterPendingTodos();
    QList<Todo> todosInOneDay();
    QList<Todo> todosInOneWeek();

    Duration durationToLastUpdateGrade() const { return m_durationGrade; }
    Duration durationToLastUpdateCourse() const { return m_durationCourse; }
    Duration durationToLastUpdateHomework() const { return m_durationHomework; }
    double secondsSinceGradeUpdate() const;
    double secondsSinceCourseUpdate() const;
    double secondsSinceHomeworkUpdate() const;

    int selectedSemesterIndex() const { return m_selectedSemesterIndex; }
    void setSelectedSemesterIndex(int index);

    std::optional<QString> statusText() const { return m_statusText; }
    QVariant statusTextValue() const;
    int activeFetches() const { return m_activeFetches; }
    bool statusFeedRunning() const { return m_statusTimer != nullptr; }

    // ---- what the academic home screen reads (see `revision`) ----
    int revision() const { return m_revision; }
    bool hideHomeGpa() const;
    Q_INVOKABLE bool isLoggedIn() const;
    Q_INVOKABLE bool isGrs() const;
    Q_INVOKABLE bool isPracticeScoresGet() const;
    Q_INVOKABLE QStringList semesterNames() const;
    // The four GPA figures, the credit and the major-course GPA and credit.
    Q_INVOKABLE QVariantList gpaFigures() const;
    Q_INVOKABLE double credit() const;
    Q_INVOKABLE QVariantList majorGpaAndCredit() const;
    // name, courseCount, courseCredit, examCount, firstHalfSessions, secondHalfSessions.
    Q_INVOKABLE QVariantMap selectedSemesterSummary() const;
    // {courseName, title, endText ("无" without an end time)} per item of todos().
    Q_INVOKABLE QVariantList todoCards();
    // Counts of todos(), todosInOneDay() and todosInOneWeek().
    Q_INVOKABLE QVariantList todoCounts();
    // Starts fetchData for QML: the request answers with the result list (null entries for
    // success), or with null when the refresh threw. `context` is the calling item.
    Q_INVOKABLE ModalRequest* fetchDataFor(QObject* context);

    // Refreshes every academic module of the signed-in student in the foreground and completes
    // with the refresh's texts (one per module, or the login errors; none means success). What
    // the refresh throws reaches the caller after the feed has been balanced.
    virtual QCoro::Task<QList<FailureText>> fetchData();

    // Ready hook: picks the semester named like the student's current one (else the first) and
    // starts the 1 s duration timer. Close hook: stops both timers.
    Q_INVOKABLE void onReady();
    Q_INVOKABLE void onClose();

    // The refresh's per-module progress; ignored while no feed runs.
    void _onFetchStatus(const QList<ModuleFetchStatus>& statuses);
    void _updateDurations();

    // The texts of one module label: waiting, success and failure; none for an unknown label.
    struct ModuleTexts {
        QString waiting;
        QString success;
        QString failure;
    };
    static std::optional<ModuleTexts> moduleTexts(const QString& label);

signals:
    void statusTextChanged();
    void selectedSemesterIndexChanged();
    void activeFetchesChanged();
    void durationsChanged();
    void scholarChanged();
    void hideHomeGpaChanged();

protected:
    // The refresh itself: Scholar.refresh of the current student in the foreground with the two
    // callbacks (tests put a scripted one here).
    virtual QCoro::Task<QList<FailureText>> refreshStudent(std::function<void()> onPartialUpdate,
                                                           std::function<void(const QList<ModuleFetchStatus>&)> onFetchStatus);

private:
    QCoro::Task<void> fetchAndAnswer(QPointer<ModalRequest> request);
    void startStatusFeed();
    void stopStatusFeed();
    void onStatusTick();
    void setStatusText(std::optional<QString> text);
    void fetchEnded();

    // Null once the shared record is gone (only tests take it down): the controller then reads
    // an empty record.
    QPointer<Holder<Scholar>> m_scholar;
    Option* m_option = nullptr;
    QMetaObject::Connection m_scholarChanged;
    bool m_todosSorted = false;
    int m_revision = 0;

    Duration m_durationGrade{0};
    Duration m_durationCourse{0};
    Duration m_durationHomework{0};
    int m_selectedSemesterIndex = 0;
    std::unique_ptr<TimerHandle> m_durationTimer;
    std::optional<QString> m_statusText;
    std::unique_ptr<TimerHandle> m_statusTimer;
    int m_statusTicks = 0;
    int m_activeFetches = 0;
    QList<ModuleFetchStatus> m_latestStatuses;
    QMap<QString, FetchModuleState> m_moduleStates;
    QList<QString> m_statusQueue;
    int m_rotation = 0;
};
