#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

// The answer of a named channel. A failed call carries a code and a message; a name with no
// handler behind it fails with code "missing_plugin", the same way a plug-in that is not
// installed fails, so callers handle both with one branch.
struct ChannelResult {
    bool ok = false;
    QVariant value;
    QString errorCode;
    QString message;

    static ChannelResult success(QVariant value = {});
    static ChannelResult failure(QString code, QString message);
    static ChannelResult missingPlugin(const QString& channel, const QString& method);
    // A plug-in that exists but whose feature this machine does not offer.
    static ChannelResult unavailable(const QString& channel);

    bool isMissingPlugin() const { return !ok && errorCode == QLatin1String("missing_plugin"); }
    bool isUnavailable() const { return !ok && errorCode == QLatin1String("unavailable"); }
};

// Named channels between the app and the native side. Every call runs on the UI thread.
class ChannelRegistry {
public:
    using Handler = std::function<QCoro::Task<ChannelResult>(const QString& method, const QVariant& arguments)>;

    void setHandler(const QString& channel, Handler handler);
    void removeHandler(const QString& channel);
    bool hasHandler(const QString& channel) const;
    QStringList channelNames() const;

    // Never throws: a handler that throws gives a failure with code "error".
    QCoro::Task<ChannelResult> invoke(const QString& channel, const QString& method,
                                      const QVariant& arguments = {}) const;

private:
    QHash<QString, Handler> m_handlers;
};
