#pragma once

#include <QCoroTask>
#include <QString>

// A desktop toast service. The program talks to the freedesktop notification service; tests may
// put anything else behind this seam.
class DesktopNotifier {
public:
    // How set-up treats the program's desktop entry: create it when missing and name it in every
    // toast, or leave it alone.
    enum class EntryPolicy { requireCreate, ignore };

    // Empty on success, else what went wrong.
    struct Outcome {
        bool ok = false;
        QString error;
        static Outcome success() { return {true, {}}; }
        static Outcome failure(QString text) { return {false, std::move(text)}; }
    };

    virtual ~DesktopNotifier() = default;
    virtual QCoro::Task<Outcome> setUp(QString appName, EntryPolicy policy) = 0;
    virtual QCoro::Task<Outcome> show(QString id, QString title, QString body, bool silent) = 0;
};
