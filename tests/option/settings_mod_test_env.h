#pragma once

#include "engine/channel_registry.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

// What the tests of the settings sections of the feature modules add to OptionTestEnv: a
// stand-in for the notifications plug-in (answering or missing) that records every toast, the AI
// and WebDAV settings put in place, direct writes to the options box, the clipboard, and the
// database gateway taken away. QML tests reach it as the singleton SettingsModTestEnv.
class SettingsModTestEnv : public QObject {
    Q_OBJECT

public:
    explicit SettingsModTestEnv(QObject* parent = nullptr);
    ~SettingsModTestEnv() override;

    // Toasts go to a stand-in service that shows them all (`available`) or to none at all.
    Q_INVOKABLE void useNotifications(bool available);
    // The toasts shown so far: {title, body} each.
    Q_INVOKABLE QVariantList notices() const { return m_notices; }
    // Puts AI settings in place (read through an in-memory secure store).
    Q_INVOKABLE void setAi(bool enabled, const QString& apiKey, const QString& model);
    // Stores the WebDAV account and switch through the settings store, then loads it.
    Q_INVOKABLE void setWebDav(const QString& url, const QString& username, const QString& password,
                               const QString& provider, bool enabled);
    Q_INVOKABLE void putBoxValue(const QString& key, const QVariant& value);
    Q_INVOKABLE QString clipboardText() const;
    Q_INVOKABLE void setClipboardText(const QString& text);
    // Unregisters "db": the rows fall back to their defaults.
    Q_INVOKABLE void dropDatabase();
    // Back to no notification service, no AI and no WebDAV settings.
    Q_INVOKABLE void reset();

private:
    QCoro::Task<ChannelResult> answerNotification(QString method, QVariant arguments);

    std::unique_ptr<ChannelRegistry> m_channels;
    QVariantList m_notices;
};
