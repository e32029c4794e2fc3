#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// What the practice-score and mapping-editor screen tests add to the settings page's test
// environment (OptionTestEnv, which opens the stores and registers the shared values): fixture
// students from tests/fixtures/practice/ put into the registered "scholar", and a few reads of
// it. QML tests reach it as the singleton PracticeTestEnv of the module "PracticeTest".
class PracticeTestEnv : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Replaces the registered student by the fixture `name`, signed in as `username`, and
    // refreshes the holder.
    Q_INVOKABLE void loadStudent(const QString& name, const QString& username);
    // The two pass marks; null or undefined means unknown.
    Q_INVOKABLE void setPassMarks(const QVariant& aesthetic, const QVariant& labour);
    // Every practice record of the student counts toward nothing (none approved).
    Q_INVOKABLE void disapproveAll();
    Q_INVOKABLE double credit() const;
    Q_INVOKABLE int gradeGroups() const;
    // How many times "scholar" was refreshed since the student was loaded.
    Q_INVOKABLE int scholarNotifications() const { return m_notifications; }
    // <build>/screens/practice, created.
    Q_INVOKABLE QString screensFolder() const;

private:
    int m_notifications = 0;
    QMetaObject::Connection m_watch;
};
