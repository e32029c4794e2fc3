#pragma once

#include "boot/startup_services.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

class ChannelRegistry;

// The app's side of the deep-link plug-in (channel "miravet/deep_links").
//
//   claim     with the program's arguments, before anything else is touched: the plug-in checks
//             for a running instance; it either makes this one the instance (a "velkaro://"
//             argument is kept as the initial link) or hands the link over / raises the running
//             window, and this start ends.
//   listen    the app is ready for links: the plug-in delivers the initial link and every later
//             one by calling "link" on the channel "miravet/deep_links/events", which the app
//             answers here.
//   cancel    no more deliveries (links that arrive meanwhile wait for the next listen).
//
// Where the plug-in is missing or answers "unavailable", this start is the instance and no link
// ever arrives.
class DeepLinkClient {
public:
    static inline const QString kChannel = QStringLiteral("miravet/deep_links");
    static inline const QString kEventsChannel = QStringLiteral("miravet/deep_links/events");

    static QCoro::Task<InstanceRole> claim(ChannelRegistry& channels, QStringList arguments);
    static QCoro::Task<void> listen(ChannelRegistry& channels, std::function<void(const QString&)> onLink);
    static QCoro::Task<void> cancel(ChannelRegistry& channels);
};
