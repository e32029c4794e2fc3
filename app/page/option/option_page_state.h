#pragma once

#include "mod/option_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the settings page (OptionPage.qml) holds: its controller, and the page's actions that
// reach other screens. On creation it builds the settings controller from the shared values,
// registers it in the service locator under "optionController" (replacing any earlier one) and
// runs its onInit. Without the shared values (a screen test that sets up none) `controller` is
// null and the page shows the defaults.
class OptionPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controller CONSTANT)

public:
    explicit OptionPageState(QObject* parent = nullptr);

    QObject* controller() const;
    OptionController* optionController() const { return m_controller; }

    // The sign-in form (a modal popup); `title` names the stand-in page until the form exists.
    Q_INVOKABLE void openLoginForm(const QString& title);
    // The login connectivity panel, opened from `context`.
    Q_INVOKABLE void showConnectivityPanel(QObject* context);
    Q_INVOKABLE void openAppErrorSheet();
    Q_INVOKABLE void openCourseIdMappingEditor();
    // The row "专注记录" of the focus rows.
    Q_INVOKABLE void openFocusStats();
    // Exports the timetable; emits exportFinished with the saved file's path when one came back,
    // and the line that counts the exams left out for want of a date (empty when none were).
    Q_INVOKABLE void exportIcs();
    // Opens the folder that holds `filePath` in the system file browser; emits folderNotShown
    // with the text that says where the file is when nothing opened it.
    Q_INVOKABLE void openFolderOf(const QString& filePath);
    Q_INVOKABLE void showExportDialog();
    Q_INVOKABLE void showCalendarSyncDialog();
    Q_INVOKABLE void openPayCode();
    Q_INVOKABLE void openDiagnosticLog();
    Q_INVOKABLE void openCredits();
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openReleasePage();

    // The stand-in page for a screen that does not exist yet.
    static void openPlaceholder(const QString& title);

signals:
    void exportFinished(const QString& path, const QString& note);
    void folderNotShown(const QString& message);

private:
    QPointer<OptionController> m_controller;
};
