#pragma once

#include "tutorial/tutorial_model.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One group of the tutorial centre with its tutorials in registry order.
struct TutorialGroupEntry {
    TutorialGroup group;
    QList<Tutorial> tutorials;
};

// The built-in tutorials. Their texts, pictures and targets are data, kept in one file
// (tutorials.json beside this one, built in as ":/tutorial/tutorials.json"), read once on first use.
//
// The file is a list of tutorials in registry order, each an object with "id", "title",
// "summary", "group" (a TutorialGroup name), "audience" ("everyone"), "version" (an integer) and
// "steps", a list of objects whose "kind" decides the other members:
//   "text"     "title" (may be left out), "paragraphs"
//   "tips"     "title", "tips"
//   "image"    "title" (may be left out), "images" (asset paths), "paragraphs" and "caption"
//              (both may be left out)
//   "compare"  "title", "leftTitle", "leftItems", "rightTitle", "rightItems"
//   "action"   "title", "body", "buttonLabel", "target" (a TutorialTarget name)
// Every text is used exactly as it stands, quotes inside it included.
class TutorialRegistry {
public:
    // The seven tutorials in registry order.
    static const QList<Tutorial>& all();
    // The groups in their declared order, each with its tutorials; groups without any left out.
    static QList<TutorialGroupEntry> grouped();
    // The tutorial with exactly that id, or nullptr.
    static const Tutorial* byId(const QString& id);

    // Reads a tutorial list in the form of tutorials.json; throws std::runtime_error naming the
    // first thing it cannot read.
    static QList<Tutorial> parse(const QByteArray& json);
};
