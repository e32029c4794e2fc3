#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// One item shared to the program or dropped on its window.
struct SharedItem {
    QString text;
    QString path;
    QString name;
    QString kind;

    bool operator==(const SharedItem&) const = default;
};

// The app-level reactions that need the desktop frame's tab switch: dropped and shared files,
// alarms, widget and deep-link actions, one-time migrations. The frame creates one, starts it
// with itself and disposes it with itself. For now the reactions are empty hooks.
class HomeModHooks : public QObject {
    Q_OBJECT

public:
    using TabSwitcher = std::function<void(int)>;

    HomeModHooks(std::function<void()> goToTasks, TabSwitcher switchTab, QObject* parent = nullptr);

    void start();
    void dispose();
    bool isStarted() const { return m_started; }

    // Handles a list of shared or dropped items (waits for the whole dialogue in the full
    // program; returns at once for now).
    void handleShared(const QList<SharedItem>& items);

signals:
    // Every list handed to handleShared, as received.
    void sharedReceived(const QList<SharedItem>& items);

private:
    std::function<void()> m_goToTasks;
    TabSwitcher m_switchTab;
    bool m_started = false;
};
