#pragma once

#include <QCoroTask>
#include <QString>

// What the student typed, chose or attached on a page and has not saved yet, and the one
// question every way of ending such a page goes through: the rail and every other tab switch,
// Escape (the back key), the window manager's close and the end of the program. A page's own ✕
// is the student's choice to discard and asks nothing.
//
// Pages with a working copy register as holders while they are open; a holder says whether it
// holds unsaved input now, and lets go of it as discarded (the copies it made for it removed)
// when the program ends without asking.
class UnsavedInput {
public:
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
    };

    UnsavedInput() = delete;

    static void add(Holder* holder);
    static void remove(Holder* holder);

    // Whether any holder has unsaved input (what the end of the program would discard).
    static bool any();

    // Before pages with unsaved input would close: asks whether to keep editing or to discard.
    // True when nothing unsaved is open or the student chose to discard; the caller then closes
    // the pages. False when the student keeps editing (or the question was closed otherwise).
    // With `only`, that one page is the one that would close; without, the holders whose input
    // goes with the pages.
    static QCoro::Task<bool> mayClose(const Holder* only = nullptr);

    // Every holder lets go of its input as discarded, without a question (the program ends).
    static void discardAll();

    // The question's texts, for the window's close, which asks about more than pages.
    static QString pagesLost();
    static QString keepEditing();
};
