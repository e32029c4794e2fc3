#pragma once

#include <QCoroTask>

// The device's do-not-disturb setting as an interruption filter: 1 = all interruptions allowed,
// 4 = alarms only. The desktop offers no such setting: it reads as 1 and cannot be changed.
// Tests install a fake device.
class InterruptionFilter {
public:
    static constexpr int kAll = 1;
    static constexpr int kAlarmsOnly = 4;

    virtual ~InterruptionFilter() = default;
    virtual QCoro::Task<int> current() = 0;
    // Whether the device took the filter.
    virtual QCoro::Task<bool> set(int filter) = 0;

    static InterruptionFilter& instance();
    // nullptr restores the desktop's. The caller keeps ownership.
    static void install(InterruptionFilter* device);
};

class DesktopInterruptionFilter final : public InterruptionFilter {
public:
    QCoro::Task<int> current() override;
    QCoro::Task<bool> set(int filter) override;
};
