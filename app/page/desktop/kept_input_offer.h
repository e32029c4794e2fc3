#pragma once

#include "design/unsaved_input.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// What a logout or shutdown kept of the student's input (KeptInputStore), offered once at the
// next start, after the window's first frame: "继续编辑" opens every kept place again as it was
// (the new task's page, the task's detail page, the course page with its comment), with the
// attachment copies made for it; "放弃" removes it and those copies. Either answer removes the
// kept file, so it is never offered again. Until it is answered the offer is itself unsaved
// input: a second logout keeps it again, and the window's close asks about it.
class KeptInputOffer : public QObject, public UnsavedInput::Holder {
    Q_OBJECT

public:
    // Reads what the last run kept; null when nothing was kept.
    static std::unique_ptr<KeptInputOffer> read();
    ~KeptInputOffer() override;

    // Asks (not awaited).
    void offer();

    bool hasUnsavedInput() const override { return !m_kept.isEmpty(); }
    bool closesWithPages() const override { return false; }
    void discardUnsaved() override;
    QList<UnsavedInput::Kept> keepForNextStart() const override { return m_kept; }
    void letGoKept() override;

    // The question's texts.
    static QString title();
    static QString message(const QList<UnsavedInput::Kept>& kept);

    // The question and what its answer does.
    QCoro::Task<void> ask();

private:
    explicit KeptInputOffer(QList<UnsavedInput::Kept> kept);
    void restore(const QList<UnsavedInput::Kept>& kept);

    QList<UnsavedInput::Kept> m_kept;
    bool m_asked = false;
};
