#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

class ChannelRegistry;

// Desktop alerts: a toast through the notifications plug-in, preceded by the program's alert
// voice (through the audio plug-in) when the user chose it. Every step is written to the
// diagnostic log under "桌面通知" / "ding".
//
// The toast service is set up once per process, at the first alert: first with the program's
// desktop entry, then without it. Callers that arrive while set-up is running wait for it, so
// no alert loses its toast to a set-up still under way.
class DesktopNotify {
public:
    // Shows a toast; completes with whether it was shown. Never fails.
    static QCoro::Task<bool> ding(QString body, QString title);
    // The same through the plug-ins on `channels` (the default ones when null).
    static QCoro::Task<bool> ding(QString body, QString title, ChannelRegistry* channels);
    // Sets up the toast service once; true when it is usable.
    static QCoro::Task<bool> ensureReady();
    // Plays the alert voice when chosen; true when nothing had to be played or the voice started.
    static QCoro::Task<bool> _playDing();

    // The alert voice files, in the order they are tried, relative to the asset folder.
    static QStringList alertVoiceAssets();

    // Where the plug-ins are reached: the engine's channels when none is set.
    static void setChannels(ChannelRegistry* channels);
    // The channels in use (none without an engine).
    static ChannelRegistry* channelRegistry();
    // The folder holding "sounds/…": the program's resources when empty.
    static void setAssetFolder(const QString& folder);
    // Forgets the set-up, so the next alert sets up again.
    static void resetForTesting();

private:
    static QCoro::Task<bool> ensureReady(ChannelRegistry* channels);
    static QCoro::Task<bool> _playDing(ChannelRegistry* channels);
};
