#include "database/data_change.h"

#include <QList>

#include <utility>

namespace data_change {

namespace {

struct Scheduler {
    QString name;
    std::function<void()> schedule;
};

QList<Scheduler>& schedulers()
{
    static QList<Scheduler> list;
    return list;
}

}  // namespace

void notifyDataChanged()
{
    // A copy: a scheduler may register or remove others while it runs.
    const QList<Scheduler> current = schedulers();
    for (const Scheduler& s : current) {
        try {
            if (s.schedule) {
                s.schedule();
            }
        } catch (...) {
            // One service failing to schedule must not keep the others from syncing.
        }
    }
}

void registerSyncScheduler(const QString& name, std::function<void()> schedule)
{
    for (Scheduler& s : schedulers()) {
        if (s.name == name) {
            s.schedule = std::move(schedule);
            return;
        }
    }
    schedulers().append({name, std::move(schedule)});
}

void unregisterSyncScheduler(const QString& name)
{
    schedulers().removeIf([&](const Scheduler& s) { return s.name == name; });
}

}  // namespace data_change
