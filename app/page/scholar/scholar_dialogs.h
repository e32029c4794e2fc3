#pragma once

#include "model/failure_text.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The academic screens' dialogs that other screens open too: what went wrong in a refresh, and
// the application-error sheet of the settings page.
namespace ScholarDialogs {

// The alert's title and lines for a refresh result: the non-null entries, "降级：" or "失败："
// before each short text (white space runs made one space), a line cut to 100 characters and "…".
// Empty lines when every entry is null.
struct RefreshSummary {
    QString title;
    QStringList lines;
    QStringList details;  // for "刷新详情": the short text, and the detailed one when it differs
};
RefreshSummary summarizeRefreshResult(const QList<FailureText>& results);

// Shows the summary with "查看详情" and "确定"; the first opens "刷新详情" with every entry's
// details. Completes when the first alert is closed, at once when nothing is to be shown or
// `context` is gone.
QCoro::Task<void> showRefreshResultDialog(QPointer<QObject> context, QList<FailureText> results);

// The application-error sheet: "应用错误（n）", the newest five errors, "重新获取数据" (a refresh
// through the registered ScholarController, then the result dialog) and "清空错误记录".
QCoro::Task<void> showAppErrorSheet(QPointer<QObject> context);

// The sheet's title, subtitle and notes for the entries (newest first).
struct ErrorSheetContent {
    QString title;
    QString subtitle;
    QStringList notes;
};
ErrorSheetContent appErrorSheetContent(const QStringList& entries);

}  // namespace ScholarDialogs

// QML's way to the dialogs: ScholarDialogKit.showAppErrorSheet(row).
class ScholarDialogsBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ScholarDialogKit)
    QML_SINGLETON

public:
    static ScholarDialogsBridge* instance();
    static ScholarDialogsBridge* create(class QQmlEngine*, class QJSEngine*);

    Q_INVOKABLE void showAppErrorSheet(QObject* context);
    // `results` as the controller's fetchDataFor answers them (null entries for success).
    Q_INVOKABLE void showRefreshResult(QObject* context, const QVariantList& results);
    // The title and the lines of the result dialog, for screen tests.
    Q_INVOKABLE QVariantMap refreshSummary(const QVariantList& results) const;

private:
    explicit ScholarDialogsBridge(QObject* parent = nullptr) : QObject(parent) {}
};
