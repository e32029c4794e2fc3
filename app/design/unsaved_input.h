#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>


class QObject;

// What the student typed, chose or attached and has not saved yet, and the one question every
// way of ending the place that holds it goes through: the rail and every other tab switch, the
// back door of pages (Escape, every back arrow, the backdrop of a page shown as a sheet), a
// press outside a sheet or Escape on it, a save or done button that would leave input out, the
// window manager's close and the end of the program. A page's own ✕ (a sheet's "取消") is the
// student's choice to discard and asks nothing.
//
// Every place that takes typed text registers a holder while it is open: the task pages, the
// course page's comment, and each form and one-field alert through TypedText. A holder belongs
// to the page or popup it was made in (its object, or one of the objects it was made under), so
// the door asks about the place that would close and nothing else.
class UnsavedInput {
public:
    // What a holder keeps of its input for the next start when the program ends without a
    // question (a logout, a shutdown): its kind, its own JSON text, and the files in the
    // attachment folder it names (kept with it until the student restores or discards it).
    struct Kept {
        QString kind;
        QByteArray data;
        QStringList files;
    };

    class Holder {
    public:
        virtual ~Holder() = default;
        virtual bool hasUnsavedInput() const = 0;
        // Closes as discarded, as the page's own ✕ would, removing what it made for the input.
        virtual void discardUnsaved() = 0;
        // Whether the input goes with the pages open over the home when a tab switch closes them.
        // Input that outlives them (dropped files on their way to a task) is asked about only
        // before the program ends.
        virtual bool closesWithPages() const { return true; }
        // A save or done button is ending the place: puts into what it saves the input the save
        // would not carry by itself (a comment typed and not sent goes with its task). Whether
        // nothing typed is left out; when something is, the student is asked first.
        virtual bool carryIntoSave() { return !hasUnsavedInput(); }
        // The program ends without a question: what of the input is kept for the next start, or
        // nothing (a password or key is never written to the disk).
        virtual QList<Kept> keepForNextStart() const { return {}; }
        // The input was kept: lets go of it as discardUnsaved does, but the files the kept input
        // names stay.
        virtual void letGoKept() { discardUnsaved(); }
        // A place with a way out of its own (the running focus page asks about its run): every
        // way of ending it runs that way, as its back arrow does, so it never just disappears.
        // Whether it has one to run now.
        virtual bool hasOwnWayOut() const { return false; }
        // Runs that way out: true once the place went by it, false when the student stays there.
        virtual QCoro::Task<bool> leaveOwnWay();
    };

    UnsavedInput() = delete;

    static void add(Holder* holder);
    static void remove(Holder* holder);

    // Whether any holder has unsaved input (what the end of the program would discard).
    static bool any();
    // Whether a holder made in `scope` (a page, a popup) or under it has unsaved input.
    static bool holds(const QObject* scope);

    // Before pages with unsaved input would close: asks whether to keep editing or to discard.
    // True when nothing unsaved is open or the student chose to discard; the caller then closes
    // the pages. False when the student keeps editing (or the question was closed otherwise).
    // The places with a way out of their own that would close run it first (leaveOwnWays).
    // With `only`, that one page is the one that would close; without, the holders whose input
    // goes with the pages.
    static QCoro::Task<bool> mayClose(const Holder* only = nullptr);
    // The same for the page or popup `scope` alone (the holders made in it or under it).
    static QCoro::Task<bool> mayLeave(const QObject* scope);
    // A save or done button ends `scope`: each of its holders puts what it can into the save;
    // asks when input would still be left out. True when the save may go on.
    static QCoro::Task<bool> mayFinish(const QObject* scope);

    // Whether a place with a way out of its own is open (the window's close runs it first).
    static bool anyOwnWayOut();
    // Runs the own ways out of the places that would close, the one opened last first: those made
    // in `scope` or under it, or, without one, those that close with the pages. True when every
    // one went; false as soon as the student stays on one (the rest are left as they are).
    static QCoro::Task<bool> leaveOwnWays(const QObject* scope = nullptr);

    // Every holder lets go of its input as discarded, without a question (the program ends).
    static void discardAll();
    // The program ends without a question: every holder's input that is kept for the next start,
    // in the order the places were opened; those holders let go of it (their files stay), and
    // the others are left to discardAll.
    static QList<Kept> keepAll();
    // Whether the file (an attachment copy, its resolved path) is named by input keepAll kept:
    // nothing removes it on the way out. forgetKept ends that once the kept input was answered.
    static bool keeps(const QString& file);
    static void forgetKept();

    // The question's texts, for the window's close, which asks about more than pages.
    static QString pagesLost();
    static QString keepEditing();
};
