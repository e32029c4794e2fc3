#pragma once

#include "http/spider.h"

#include <QString>
#include <QStringList>

#include <chrono>

// The demo account's data provider: answers the sign-in and the refresh from built-in sample
// data after short pauses, and never contacts a server. Every refresh decodes the sample data
// afresh, so changes the academic model makes to the records it got never reach the next one.
// It serves the undergraduate module labels and holds no practice-credit snapshot.
class MockSpider : public Spider {
public:
    // The demo account's user name.
    static const QString& demoUsername();
    // The one check that tells the demo account apart.
    static bool isDemoAccount(const QString& username);

    static constexpr std::chrono::milliseconds kLoginDelay{4000};
    static constexpr std::chrono::milliseconds kRefreshDelay{2000};

    MockSpider(QString username, QString password);

    void setDb(DatabaseHelper* db) override { m_db = db; }
    // After 4 s: the single sign-on and one site succeeded.
    QCoro::Task<LoginResult> login() override;
    // After 2 s: the sample data with every module successful; onProgress is never called.
    QCoro::Task<RefreshResult> getEverything(ProgressCallback onProgress = {}) override;
    QStringList fetchLabels() const override;
    void logout() override {}

    // The sample data as getEverything returns it, without the pause.
    static RefreshResult sampleResult();

    const QString& username() const { return m_username; }
    const QString& password() const { return m_password; }
    DatabaseHelper* db() const { return m_db; }

private:
    QString m_username;
    QString m_password;
    DatabaseHelper* m_db = nullptr;
};
