#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>

// The keys of deleted course-mount items, kept so that a merge of data from another device
// drops the same attachment or comment instead of bringing it back. The keys live in the
// option "courseMountDeleted" of the options box as the JSON text of an array of strings; the
// set only grows and its keys carry no time of deletion. When the item was removed, and when it
// was attached again since, the course-mount stamps tell (CourseMountStamps): against an item
// stamped later a key no longer holds, except in a merge with a copy that keeps no stamps.
//
//   attachment key           <course id>|a|<path>
//   attachment identity key  <course id>|a2|<name, trimmed>@<size>   (wherever the file lies;
//                            "#<n>" after it for the n-th repeat in the course, CourseMountItemKeys)
//   comment key              <course id>|c|<content>@<time in ms since the epoch>
//
// Reading and storing never fail: a damaged option reads as an empty set, a failed write is
// dropped. Without a registered storage gateway nothing is read or stored.
class CourseMountTombstone {
public:
    static inline const QString kOptionKey = QStringLiteral("courseMountDeleted");

    // The stored keys, each once, in stored order (the text form of every array element).
    static QStringList all();
    // Adds the key and stores the set, even when the key was there already; an empty key is
    // ignored.
    static QCoro::Task<> remember(QString key);
    // Adds the non-empty keys and stores the set only when it grew.
    static QCoro::Task<> adopt(QStringList keys);

    static QString attachmentKey(const QString& courseId, const QString& path);
    static QString attachmentIdentityKey(const QString& courseId, const QString& name, std::int64_t size);
    static QString commentKey(const QString& courseId, const QString& content, std::int64_t timeMs);
};
