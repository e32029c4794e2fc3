/*
 * Puts together the feedback text in two stages: build() waits for the device line and then for
 * the recent log, and compose() lays both out without waiting. The device line comes from a
 * function installed once for the process and falls back to the platform's name when there is
 * none, it throws, or its answer names no device.
 */
#include "mod/feedback_copy.h"

#include "model/fuse.h"
#include "services/diagnostic_log_service.h"

#include <QStringList>

namespace {

FeedbackCopy::DeviceInfoSource& deviceInfoSource()
{
    static FeedbackCopy::DeviceInfoSource source = nullptr;
    return source;
}

QString trimmedRight(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace()) {
        --end;
    }
    return line.left(end);
}

QString textOf(const QVariantMap& map, const char* key)
{
    return map.value(QString::fromLatin1(key)).toString();
}

}  // namespace

void FeedbackCopy::setDeviceInfoSource(DeviceInfoSource source)
{
    deviceInfoSource() = source;
}

QCoro::Task<QString> FeedbackCopy::build()
{
    const QString device = co_await deviceSummary();
    const QString log = co_await DiagnosticLogService::instance().recentText();
    co_return compose(device, log);
}

QString FeedbackCopy::compose(const QString& deviceSummary, const QString& logText)
{
    // The heading takes its number from kTailLines, so it shows the limit even when fewer lines
    // follow.
    return QStringLiteral("【Miravet 反馈】\n版本：") + Fuse::displayVersion() + QStringLiteral(" (build ") +
           QString::number(Fuse::kLocalBuild) + QStringLiteral(")\n设备：") + deviceSummary +
           QStringLiteral("\n\n【问题描述】\n\n\n【复现步骤】\n1. \n\n【期望结果】\n\n\n【实际结果】\n\n\n【脱敏日志（最近 ") +
           QString::number(kTailLines) + QStringLiteral(" 行；密码 / Cookie / 学号已自动隐藏）】\n") + tailLines(logText);
}

QString FeedbackCopy::tailLines(const QString& text)
{
    QStringList kept;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Only the right end is trimmed, so a log line keeps its indentation; a carriage return
        // left by the split goes too.
        const QString right = trimmedRight(line);
        if (!right.trimmed().isEmpty()) {
            kept.append(right);
        }
    }
    // Blank lines are already gone here, so they do not use up the limit: of 130 kept lines the
    // first 10 are dropped.
    if (kept.size() > kTailLines) {
        kept = kept.mid(kept.size() - kTailLines);
    }
    return kept.join(QLatin1Char('\n'));
}

QCoro::Task<QString> FeedbackCopy::deviceSummary()
{
    std::optional<QVariantMap> info;
    if (DeviceInfoSource source = deviceInfoSource()) {
        try {
            info = co_await source();
        } catch (...) {
            // A failed source counts as no answer, which summaryOf() turns into the platform's
            // name.
            info.reset();
        }
    }
    co_return summaryOf(info);
}

QString FeedbackCopy::summaryOf(const std::optional<QVariantMap>& info)
{
    if (info) {
        // The outer trim removes the joining space when only one of the two is known, and leaves
        // nothing when both are missing.
        const QString device = (textOf(*info, "manufacturer") + QLatin1Char(' ') + textOf(*info, "model")).trimmed();
        if (!device.isEmpty()) {
            return device + QStringLiteral(" ｜ Android ") + textOf(*info, "release") + QStringLiteral(" (SDK ") +
                   textOf(*info, "sdk") + QLatin1Char(')');
        }
    }
    return platformName();
}

QString FeedbackCopy::platformName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}
