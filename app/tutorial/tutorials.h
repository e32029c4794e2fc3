#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The tutorials for QML: the centre's list, the store's actions and the ways in.
//
//   Tutorials.openCenter(row)          the settings row "使用教程"
//   Tutorials.openTutorial(row, "tasks")
//
// `revision` follows the store's, so a binding that reads it rebuilds after every change of the
// progress (the centre, the settings row's subtitle).
class Tutorials : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    // The centre's groups: [{label, tutorials: [{id, title, summary, seen}]}], groups in their
    // order and tutorials in registry order; read again after every change of the progress.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY revisionChanged)
    // How many tutorials there are, and how many are neither seen nor muted (the settings row).
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(int pending READ pendingCount NOTIFY revisionChanged)
    // The subtitle of the settings row "使用教程": how many there are and how many are left.
    Q_PROPERTY(QString settingsSubtitle READ settingsSubtitle NOTIFY revisionChanged)
    // Where pictures are read from: empty for the program's resources; screen tests and renders
    // point it at a folder of sample pictures.
    Q_PROPERTY(QUrl assetBase READ assetBase WRITE setAssetBase NOTIFY assetBaseChanged)

public:
    static Tutorials* instance();
    static Tutorials* create(class QQmlEngine*, class QJSEngine*);

    int revision() const;
    QUrl assetBase() const;
    void setAssetBase(const QUrl& base);

    QVariantList groups() const;
    Q_INVOKABLE int count() const;
    Q_INVOKABLE int pendingCount() const;
    Q_INVOKABLE bool hasSeen(const QString& id) const;
    QString settingsSubtitle() const;
    // The subtitle for `total` tutorials of which `pending` are neither seen nor muted.
    static QString settingsSubtitleFor(int total, int pending);
    Q_INVOKABLE QUrl assetUrl(const QString& path) const;

    Q_INVOKABLE void openCenter(QObject* context);
    Q_INVOKABLE void openTutorial(QObject* context, const QString& id);
    // The one-time invitation (the desktop frame runs it after its first frame).
    Q_INVOKABLE void promptIntroOnce(QObject* context);

    // The store's changes, not awaited.
    Q_INVOKABLE void reset(const QString& id);
    Q_INVOKABLE void saveProgress(const QString& id, int index);
    Q_INVOKABLE void markSeen(const QString& id);
    Q_INVOKABLE void mute(const QString& id);
    // Forgets the progress held in memory; it is read again from the database when one is
    // registered (screen tests start each case from nothing this way).
    Q_INVOKABLE void forgetProgress();

signals:
    void revisionChanged();
    void assetBaseChanged();

private:
    explicit Tutorials(QObject* parent = nullptr);
};
