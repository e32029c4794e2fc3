#pragma once

#include "http/ugrs_spider.h"

#include <QString>
#include <QStringList>

#include <chrono>

// The demo account's data provider: answers the sign-in and the refresh from built-in sample
// data after short pauses, and never contacts a server. Every refresh decodes the sample data
// afresh, so changes the academic model makes to the records it got never reach the next one.
// An undergraduate spider whose sign-in and refresh are replaced: the store, the logout and the
// module labels are the undergraduate ones; its site clients are made but never used. Each
// refresh also leaves a practice-credit snapshot of a few sample activity records, so the demo
// shows practice credits as a student's account would.
class MockSpider : public UgrsSpider {
public:
    // The demo account's user name.
    static const QString& demoUsername();
    // The one check that tells the demo account apart.
    static bool isDemoAccount(const QString& username);

    static constexpr std::chrono::milliseconds kLoginDelay{4000};
    static constexpr std::chrono::milliseconds kRefreshDelay{2000};

    MockSpider(QString username, QString password);

    // After 4 s: the single sign-on and one site succeeded.
    QCoro::Task<LoginResult> login() override;
    // After 2 s: the sample data with every module successful; onProgress is never called.
    QCoro::Task<RefreshResult> getEverything(ProgressCallback onProgress = {}) override;

    // The sample data as getEverything returns it, without the pause.
    static RefreshResult sampleResult();
    // The practice-credit snapshot a refresh leaves: the sample records, live, summed up.
    static PracticeScoreSnapshot samplePractice();
};
