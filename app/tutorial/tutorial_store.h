#pragma once

#include "tutorial/tutorial_model.h"
#include "tutorial/tutorial_registry.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

class DatabaseHelper;

// The student's progress through the tutorials: which are seen, which muted and the last step
// shown of each. The one source of truth is the in-memory state; it is read from the option
// "tutorialState" of the database registered as "db" once, at the first operation that needs it,
// and the whole record is written back after every change. With no database registered the
// state lives in memory only and the flags read false.
//
// Nothing here reports an error: an unreadable record gives the empty state, and a failed write
// is ignored (the state in memory and the revision have already changed). UI thread only.
class TutorialStore : public QObject {
    Q_OBJECT
    // Rises by one on every change of the state, before it is written, so that views showing
    // tutorial progress (the settings row, the tutorial centre) rebuild at once.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    static constexpr const char* kStateKey = "tutorialState";
    static constexpr const char* kCenterOpenedKey = "tutorialCenterOpened";
    static constexpr const char* kIntroPromptedKey = "tutorialIntroPrompted";

    static TutorialStore& instance();

    int revision() const { return m_revision; }

    const TutorialState& state();
    // Registry tutorials, in registry order, neither seen nor muted.
    QList<Tutorial> pending();
    // The registry's groups that have a tutorial to show (every tutorial is shown to everybody).
    QList<TutorialGroupEntry> visibleGrouped();
    bool hasSeen(const Tutorial& tutorial);
    bool hasSeenAny();
    // The stored step index brought into the tutorial's steps; 0 when none is stored.
    int lastIndex(const Tutorial& tutorial);

    // Each changes the state and raises the revision at once; the task completes when the
    // record is written (or the write failed) and never fails.
    QCoro::Task<> saveProgress(const Tutorial& tutorial, int index);
    // Seen, no longer muted, and the progress on the last step.
    QCoro::Task<> markSeen(const Tutorial& tutorial);
    QCoro::Task<> mute(const Tutorial& tutorial);
    // Unseen, not muted and no progress: as if never opened.
    QCoro::Task<> reset(const Tutorial& tutorial);

    // Store their option as true; nothing without a database.
    QCoro::Task<> markCenterOpened();
    QCoro::Task<> markIntroPrompted();
    // True only when the option holds true; false when absent, unreadable or without a database.
    bool hasOpenedCenter();
    bool hasPromptedIntro();

    // Forgets the state and reads it again at the next operation (tests and a change of database).
    void resetForTesting();

signals:
    void revisionChanged(int revision);

private:
    TutorialStore() = default;

    void ensureLoaded();
    void load();
    // Raises the revision, then writes the whole record.
    QCoro::Task<> persist();
    static DatabaseHelper* database();
    static bool flag(const char* key);
    static QCoro::Task<> setFlag(const char* key);

    TutorialState m_state;
    bool m_loaded = false;
    int m_revision = 0;
};
