#pragma once

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The tag sheets' face for QML: tag colours as colours, the palette, and manager states for the
// tag manager sheet (TagManagerPopup.qml, with TagColorPopup.qml) and the offer of the tag picker
// (TagPickerPopup.qml).
class TagSheetKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)

public:
    static TagSheetKit* instance();
    static TagSheetKit* create(class QQmlEngine*, class QJSEngine*);

    QVariantList palette() const;
    Q_INVOKABLE static QColor colorOf(const QString& tag);
    Q_INVOKABLE static quint32 argbOf(const QColor& color);
    // A fresh manager state over the library of the store "db" (owned by the caller's engine);
    // its changes run no callback beyond its own changeReported signal.
    Q_INVOKABLE QObject* createManager();
    // The library tags `taskTags` lacks, in library order; nothing without a store.
    Q_INVOKABLE static QStringList pickerOffer(const QStringList& taskTags);
    // Opens the tag manager for the to-do page: each change raises the registered controller's
    // tag library version and drops lost tags from its tag filter.
    Q_INVOKABLE void showManager();

private:
    explicit TagSheetKit(QObject* parent = nullptr);
};

// Opens the tag manager; completes when it closes. `onChanged` runs after every saved change of
// the library and after every colour pick.
QCoro::Task<void> showTagManager(std::function<void()> onChanged);
// Opens the tag picker for a task with the tags `tags`; completes with the chosen or typed tag,
// or none when it was cancelled. The library is only read.
QCoro::Task<std::optional<QString>> pickTagFromLibrary(QStringList tags);
