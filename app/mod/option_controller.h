#pragma once

#include "model/shared_values.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class AutoReloginOptions;
class CalendarToSystemManager;
class DatabaseHelper;

// The settings controller: the one place where the academic options are changed. The settings
// page constructs it and registers it in the service locator under the tag "optionController"
// only (a lookup without the tag finds nothing), for the life of the process:
//
//   Locator::put(OptionController::fromLocator(), OptionController::locatorTag);
//
// It holds the shared settings record `Option` ("option"), the student holder ("scholar"), the
// update-check holder ("fuse") and the database gateway ("db"). Every setter changes the
// reactive value first, so observers rebuild at once, and then starts the store write without
// waiting for it (a failed write is logged to the console, the value stays). The student record
// reads the course-code mapping through it whenever it groups grades; see
// Scholar::courseCodeMapping(). No GUI types here: the core reads it and its tests run without
// a display; the settings page reads the properties below.
class OptionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int brightnessMode READ brightnessModeIndex WRITE setBrightnessModeIndex NOTIFY brightnessModeChanged)
    Q_PROPERTY(int gpaStrategy READ gpaStrategyIndex WRITE setGpaStrategyIndex NOTIFY gpaStrategyChanged)
    Q_PROPERTY(bool hideHomeGpa READ hideHomeGpa WRITE setHideHomeGpa NOTIFY hideHomeGpaChanged)
    Q_PROPERTY(bool asyncRefresh READ asyncRefresh WRITE setAsyncRefresh NOTIFY asyncRefreshChanged)
    Q_PROPERTY(bool pushOnGradeChange READ pushOnGradeChange WRITE setPushOnGradeChange NOTIFY pushOnGradeChangeChanged)
    Q_PROPERTY(bool pushOnDdlReminder READ pushOnDdlReminder NOTIFY pushOnDdlReminderChanged)
    Q_PROPERTY(bool hasNewVersion READ hasNewVersion NOTIFY hasNewVersionChanged)
    Q_PROPERTY(bool calendarSyncEnabled READ calendarSyncEnabled NOTIFY calendarSyncEnabledChanged)
    Q_PROPERTY(QString velkaroVersion READ velkaroVersion CONSTANT)
    // The student as the settings page shows it.
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY scholarChanged)
    Q_PROPERTY(bool isLoginExpired READ isLoginExpired NOTIFY scholarChanged)
    Q_PROPERTY(QString username READ username NOTIFY scholarChanged)

public:
    static inline const QString locatorTag = QStringLiteral("optionController");
    // The version text of this edition, as the settings page and the diagnostics export show it.
    static QString velkaroVersion() { return QStringLiteral("1.5.0-miravet.1"); }

    // Over the settings record only (no student, update holder or store): setters change the
    // record and write nothing. `option` must outlive the controller.
    explicit OptionController(Option& option, QObject* parent = nullptr);
    // Over the four shared values; each must outlive the controller.
    OptionController(Option& option, ScholarHolder* scholar, FuseHolder* fuse, DatabaseHelper* db,
                     QObject* parent = nullptr);
    // Over the values registered as "option", "scholar", "fuse" and "db"; throws
    // Locator::NotFound when one is missing.
    static std::unique_ptr<OptionController> fromLocator();
    ~OptionController() override;

    Option& option() const { return *m_option; }
    ScholarHolder* scholarHolder() const { return m_scholar; }
    FuseHolder* fuseHolder() const { return m_fuse; }
    DatabaseHelper* db() const { return m_db; }
    CalendarToSystemManager* calendarManager() const { return m_calendarManager.get(); }

    // The delivery mode of task reminders this controller sets up (0, the ordinary notices).
    Holder<int>& reminderMode();

    // 1. the calendar manager for the current student, 2. the reminders' delivery mode,
    // 3. the worker that stores the whole course-code mapping on each change, 4. the calendar
    // check, started without waiting. Once; a second call does nothing.
    void onInit();
    // Stops the worker and the observers.
    void onClose();

    BrightnessMode brightnessMode() const;
    void setBrightnessMode(BrightnessMode mode);
    GpaStrategy gpaStrategy() const;
    void setGpaStrategy(GpaStrategy strategy);
    bool hideHomeGpa() const;
    void setHideHomeGpa(bool on);
    bool asyncRefresh() const;
    void setAsyncRefresh(bool on);
    bool pushOnGradeChange() const;
    // Also stores the text "true" or "false" under "pushOnGradeChange" in the secure store.
    void setPushOnGradeChange(bool on);
    bool pushOnDdlReminder() const;
    bool hasNewVersion() const;
    bool calendarSyncEnabled() const;

    int brightnessModeIndex() const { return int(brightnessMode()); }
    void setBrightnessModeIndex(int index);
    int gpaStrategyIndex() const { return int(gpaStrategy()); }
    void setGpaStrategyIndex(int index);

    bool isLoggedIn() const;
    bool isLoginExpired() const;
    QString username() const;

    // The iCalendar export sheet and the system-calendar sync dialog for the current student.
    Q_INVOKABLE void showExportDialog();
    Q_INVOKABLE void showCalendarSyncDialog();

    // Signs the student out: marks the logout as the user's choice (a failure there is
    // ignored), clears the student, refreshes the holder, switches the grade push off and
    // deletes the campus-card token. Never fails.
    QCoro::Task<void> logout();
    // The same, started without waiting.
    Q_INVOKABLE void startLogout();

    // Tests: where the logged-out mark is written (null: the gateway's options box).
    void setReloginOptionsForTesting(AutoReloginOptions* options) { m_reloginOptions = options; }

signals:
    void brightnessModeChanged();
    void gpaStrategyChanged();
    void hideHomeGpaChanged();
    void asyncRefreshChanged();
    void pushOnGradeChangeChanged();
    void pushOnDdlReminderChanged();
    void hasNewVersionChanged();
    void calendarSyncEnabledChanged();
    void scholarChanged();
    // The whole course-code mapping was handed to the store (the worker ran).
    void courseIdMappingStored();
    void loggedOut();

private:
    void observe();
    // Starts a store write nobody waits for; nothing without a gateway.
    void store(std::function<QCoro::Task<void>()> write, const QString& what);
    // Stamps the settings changed here (ChangeLedger).
    void noteChanges();

    Option* m_option;
    QPointer<ScholarHolder> m_scholar;
    QPointer<FuseHolder> m_fuse;
    DatabaseHelper* m_db = nullptr;
    std::unique_ptr<Holder<int>> m_reminderMode;
    std::unique_ptr<CalendarToSystemManager> m_calendarManager;
    AutoReloginOptions* m_reloginOptions = nullptr;
    std::vector<QMetaObject::Connection> m_connections;
    QMetaObject::Connection m_mappingWorker;
    QMetaObject::Connection m_calendarFlag;
    bool m_initialized = false;
};
