/*
 * Plays one file at a time through a media player that is created on first use and kept for later
 * calls. play() is a coroutine: it rules out a missing file or output device, swaps the source,
 * waits for the media to load, then starts it. A failure comes back as an Outcome with a code and
 * a message. Success means that playback has started, not that it has finished.
 */
#include "alert_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <QCoroSignal>

#include <chrono>

AlertPlayer::AlertPlayer() = default;

AlertPlayer::~AlertPlayer()
{
    stop();
}

void AlertPlayer::stop()
{
    if (m_player) {
        m_player->stop();
    }
}

// The path is taken by value so that the coroutine owns its copy while it is suspended.
QCoro::Task<AlertPlayer::Outcome> AlertPlayer::play(QString path)
{
    if (!QFileInfo::exists(path)) {
        co_return Outcome{false, QStringLiteral("unplayable"), QStringLiteral("找不到文件 ") + path};
    }
    // Without an output device there is nothing to play into; the media back end is not even
    // started then (some back ends misbehave on a machine without sound).
    if (QMediaDevices::audioOutputs().isEmpty()) {
        co_return Outcome{false, QStringLiteral("no_output"), QStringLiteral("没有可用的音频输出设备")};
    }
    if (!m_player) {
        m_player = std::make_unique<QMediaPlayer>();
        m_output = std::make_unique<QAudioOutput>();
        m_player->setAudioOutput(m_output.get());
    }
    m_player->stop();
    // The source is cleared before the old file object is destroyed, because the player may still
    // be reading from that device.
    m_player->setSource(QUrl());
    m_resource.reset();
    if (path.startsWith(QLatin1Char(':'))) {
        m_resource = std::make_unique<QFile>(path);
        if (!m_resource->open(QIODevice::ReadOnly)) {
            co_return Outcome{false, QStringLiteral("unplayable"), m_resource->errorString()};
        }
        // The player reads from the open file, which therefore stays in m_resource after this
        // coroutine ends. The URL only names the source: ":/a.wav" becomes "qrc:/a.wav".
        m_player->setSourceDevice(m_resource.get(), QUrl(QStringLiteral("qrc") + path));
    } else {
        m_player->setSource(QUrl::fromLocalFile(path));
    }

    // Wait until the file is opened (or refused), then start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_loadTimeoutMs);
    // The status is looked at before each wait, since loading may already be over and its signal
    // gone. Waking up proves nothing by itself: a signal may report a stage in between, and the
    // wait also ends when its time runs out.
    for (;;) {
        const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
        if (m_player->error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia) {
            const QString error = m_player->errorString();
            m_player->stop();
            co_return Outcome{false, QStringLiteral("unplayable"), error.isEmpty() ? QStringLiteral("无法解码") : error};
        }
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
            || status == QMediaPlayer::BufferingMedia) {
            break;
        }
        // Each wait gets only what remains of the one deadline. With a limit of 5000 ms and a
        // signal after 1200, the next wait lasts at most 3800.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            m_player->stop();
            co_return Outcome{false, QStringLiteral("error"), QStringLiteral("打开音频超时")};
        }
        QMediaPlayer* player = m_player.get();
        co_await qCoro(player, &QMediaPlayer::mediaStatusChanged, left);
    }
    m_player->play();
    // Loading can succeed and starting still fail, so the player's state is checked again before
    // success is reported.
    if (m_player->error() != QMediaPlayer::NoError || m_player->playbackState() != QMediaPlayer::PlayingState) {
        const QString error = m_player->errorString();
        co_return Outcome{false, QStringLiteral("error"), error.isEmpty() ? QStringLiteral("无法开始播放") : error};
    }
    co_return Outcome{true, {}, {}};
}
