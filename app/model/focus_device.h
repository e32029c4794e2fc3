#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The two side tables of focus sessions kept in the options box as JSON text: the device each
// session was recorded on ("focusDeviceLabels": session uid → label) and the uids of sessions
// deleted on some device ("focusDeletedUids": a list that only grows).
//
// These are the table rules on the stored texts; the store reads the option, asks for the new
// text and writes it back. An unreadable stored value (absent, not JSON, the wrong shape) reads
// as an empty table.
class FocusDevice {
public:
    static constexpr const char* kLabelsKey = "focusDeviceLabels";
    static constexpr const char* kDeletedKey = "focusDeletedUids";
    // The label of this device.
    static QString thisDeviceLabel() { return QStringLiteral("电脑"); }

    static QMap<QString, QString> labelsFromText(const std::optional<QString>& stored);
    static QString labelsToText(const QMap<QString, QString>& labels);
    // Insertion order kept, each uid once.
    static QStringList deletedUidsFromText(const std::optional<QString>& stored);
    static QString deletedUidsToText(const QStringList& uids);

    // The text to store after a session was saved on this device, or none when nothing is to be
    // written (empty uid, or the uid already carries this device's label).
    static std::optional<QString> rememberIn(const std::optional<QString>& storedLabels, const QString& uid);
    // The text to store after a session was deleted (always written for a non-empty uid).
    static std::optional<QString> rememberDeletedIn(const std::optional<QString>& storedDeleted, const QString& uid);
};
