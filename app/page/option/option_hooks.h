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

public:
    static OptionHooks* instance();
    static OptionHooks* create(class QQmlEngine*, class QJSEngine*);

    int appErrorCount() const { return m_appErrorCount; }
    void setAppErrorCount(int count);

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

signals:
    void appErrorCountChanged();

private:
    explicit OptionHooks(QObject* parent = nullptr) : QObject(parent) {}
    int m_appErrorCount = 0;
};
