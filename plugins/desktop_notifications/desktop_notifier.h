#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

// A desktop toast service. The program talks to the freedesktop notification service; tests may
// put anything else behind this seam.
class DesktopNotifier {
public:
    // How set-up treats the program's desktop entry: create it when missing and name it in every
    // toast, or leave it alone.
    enum class EntryPolicy { requireCreate, ignore };

    // Empty on success, else what went wrong. A shown toast carries the number the service gave it.
    struct Outcome {
        bool ok = false;
        QString error;
        uint serverId = 0;
        static Outcome success(uint serverId = 0) { return {true, {}, serverId}; }
        static Outcome failure(QString text) { return {false, std::move(text), 0}; }
    };

    // One toast. `replaces` is the number of a toast of ours still on screen that this one takes
    // the place of (0: a new toast); an activatable toast reports a click on it (see Events).
    struct Toast {
        QString title;
        QString body;
        bool silent = false;
        uint replaces = 0;
        bool activatable = false;
    };

    // What the service reports about toasts after they were shown: "activated" when the user
    // clicked an activatable one, "closed" when one left the screen. With the toast's number.
    using Events = std::function<void(const QString& event, uint serverId)>;

    virtual ~DesktopNotifier() = default;
    virtual QCoro::Task<Outcome> setUp(QString appName, EntryPolicy policy) = 0;
    virtual QCoro::Task<Outcome> show(QString id, QString title, QString body, bool silent) = 0;
    virtual QCoro::Task<Outcome> present(Toast toast) = 0;
    // Takes a toast of ours off the screen.
    virtual QCoro::Task<Outcome> close(uint serverId) = 0;
    virtual void setEvents(Events events) = 0;
};
