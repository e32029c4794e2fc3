#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

// What the settings page opens that other screens provide: the sign-in form, the
// application-error sheet and its count, the course-code mapping editor and the credits page.
// Those screens install their function here when they land:
//
//   OptionHooks::instance()->loginForm = [] { … open the sign-in form as a modal … };
//   OptionHooks::instance()->setAppErrorCount(n);   // from the application-error log
//
// A hook that is not installed opens a stand-in page titled with the row's title; the error row
// stays hidden while the count is 0.
class OptionHooks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int appErrorCount READ appErrorCount NOTIFY appErrorCountChanged)
    Q_PROPERTY(int webDavSyncRevision READ webDavSyncRevision NOTIFY webDavSyncRevisionChanged)

public:
    static OptionHooks* instance();
    static OptionHooks* create(class QQmlEngine*, class QJSEngine*);

    int appErrorCount() const { return m_appErrorCount; }
    void setAppErrorCount(int count);
    // Raised by the WebDAV sync service whenever its state changes (the 全平台同步 row rebuilds).
    int webDavSyncRevision() const { return m_webDavSyncRevision; }
    void bumpWebDavSyncRevision();

    // The sign-in form, as a modal popup.
    std::function<void()> loginForm;
    // The application-error sheet.
    std::function<void()> showAppErrorSheet;
    // The course-code mapping editor, pushed as a page.
    std::function<void()> courseIdMappingEditPage;
    // The focus statistics page ("专注记录"), pushed as a page.
    std::function<void()> focusStatsPage;
    // The credits page, given the version to show.
    std::function<void(const QString& displayVersion)> creditsPage;

    // The rows of the 智能 and 数据 sections (settings_mod_section). A page hook that is not
    // installed opens the stand-in page titled with the row's title; an action hook that is not
    // installed does nothing. `context` is the row that was tapped.
    std::function<void()> aiSettingsPage;       // "AI 智能助手"
    std::function<void()> webDavSettingsPage;   // "全平台同步"
    std::function<void()> lanSyncPage;          // "局域网同步"
    std::function<void(QObject* context)> exportData;   // "导出数据"
    std::function<void(QObject* context)> importData;   // "导入数据"
    std::function<void(QObject* context)> importIcal;   // "导入 iCal 文件"
    // The WebDAV sync service: starts its automatic sync (it keeps a single timer), and describes
    // its last run. Without the service the description is made from the stored settings.
    std::function<void()> webDavStartAutoSync;
    std::function<QString()> webDavDescribeLastSync;

signals:
    void appErrorCountChanged();
    void webDavSyncRevisionChanged();

private:
    explicit OptionHooks(QObject* parent = nullptr) : QObject(parent) {}
    int m_appErrorCount = 0;
    int m_webDavSyncRevision = 0;
};
