#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The errors of views that failed to load or build, in memory only: newest first, at most 20.
// `count` always equals the number of entries; the settings page shows it ("应用错误（n）").
// Views record through ScholarErrorHandler, which keeps a failure while recording from being
// recorded again.
class AppErrorLog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QStringList entries READ entries NOTIFY countChanged)

public:
    static constexpr int kLimit = 20;

    static AppErrorLog* instance();
    static AppErrorLog* create(class QQmlEngine*, class QJSEngine*);

    int count() const { return int(m_entries.size()); }
    QStringList entries() const { return m_entries; }

    // Writes the error to the console, puts it first and drops the oldest beyond 20; never throws.
    Q_INVOKABLE void record(const QString& details);
    Q_INVOKABLE void clear();

signals:
    void countChanged();

private:
    explicit AppErrorLog(QObject* parent = nullptr) : QObject(parent) {}
    void changed();

    QStringList m_entries;
};

// What a view that failed to build leaves behind: nothing on screen (the caller shows an empty
// item of zero size) and one entry in the application-error log. A failure that happens while an
// error is being recorded gets the empty item without a second entry.
class ScholarErrorHandler : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static ScholarErrorHandler* instance();
    static ScholarErrorHandler* create(class QQmlEngine*, class QJSEngine*);

    // Records `details` unless a record is under way; true when it was recorded.
    Q_INVOKABLE bool handle(const QString& details);

    // Makes this the program's error view (ErrorView): every view that fails to build is
    // recorded here. Start-up calls it first of all.
    static void installAsErrorView();

    // The recorder behind handle() (tests put a failing one here); empty restores AppErrorLog.
    static void setRecorderForTesting(std::function<void(const QString&)> recorder);

private:
    explicit ScholarErrorHandler(QObject* parent = nullptr) : QObject(parent) {}
    bool m_recording = false;
};
