#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>

class QAudioOutput;
class QFile;
class QMediaPlayer;

// Plays one short sound at a time through Qt Multimedia. The player is made on first use and
// kept for the life of the process; a new sound stops the one playing.
class AlertPlayer {
public:
    struct Outcome {
        bool started = false;
        // "no_output" (this machine cannot play sound), "unplayable" (the file is missing or
        // cannot be decoded) or "error".
        QString code;
        QString error;
    };

    AlertPlayer();
    ~AlertPlayer();

    // Completes once playback has started or failed. `path` is a file or a resource (":/…").
    QCoro::Task<Outcome> play(QString path);
    void stop();

    // How long opening a file may take.
    void setLoadTimeoutMs(int ms) { m_loadTimeoutMs = ms; }

private:
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QFile> m_resource;
    int m_loadTimeoutMs = 3000;
};
