#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// The text "复制反馈信息" puts on the clipboard: the program's version and build, a one-line
// summary of the device, an empty form for the problem and the last 120 non-blank lines of the
// diagnostic log (which hides passwords, cookies and student numbers as it writes them).
class FeedbackCopy {
public:
    // How many log lines the text ends with.
    static constexpr int kTailLines = 120;

    // Where the device's make and model come from: the answer of the device channel's "info"
    // method, or none when the call failed. The screens install the engine's channel; without
    // one the summary is the platform's name.
    using DeviceInfoSource = QCoro::Task<std::optional<QVariantMap>> (*)();
    static void setDeviceInfoSource(DeviceInfoSource source);

    // Waits for the device summary and the recent log text and returns the whole text. A log
    // that cannot be read throws.
    static QCoro::Task<QString> build();
    // The text for a given device summary and log text.
    static QString compose(const QString& deviceSummary, const QString& logText);

    // The last kTailLines lines that are not blank, with their trailing white space removed,
    // joined by line breaks.
    static QString tailLines(const QString& text);

    // "<make> <model> ｜ Android <release> (SDK <sdk>)" when the device channel names a make or a
    // model, else the platform the program runs on ("windows", "linux"). Never fails.
    static QCoro::Task<QString> deviceSummary();
    static QString summaryOf(const std::optional<QVariantMap>& info);
    static QString platformName();
};
