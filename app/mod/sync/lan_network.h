#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

// What the LAN sync server asks of the machine's network: the interfaces (to find the address
// it shows), the address it listens on, and the ports it tries in order. Tests listen on
// 127.0.0.1 on free ports and report that address as found.
class LanNetwork {
public:
    struct Interface {
        bool loopback = false;
        // In the system's listing order.
        QList<QHostAddress> addresses;
    };
    // Address families: which ones an address may be of.
    struct Families {
        bool ipv4 = true;
        bool ipv6 = true;
    };

    virtual ~LanNetwork() = default;

    // The machine's interfaces; throws when they cannot be listed.
    virtual QList<Interface> interfaces() const;
    // The address the server shows, of one of `families`, or none when the machine has no
    // private address of them.
    virtual std::optional<QString> lanAddress(Families families) const;
    std::optional<QString> lanAddress() const { return lanAddress(Families{}); }
    // Every interface, IPv6 and IPv4 on one socket (IPv4 alone on a machine without IPv6).
    virtual QHostAddress listenAddress() const;
    // 8686, 8687, 8688 and 8689, tried in this order.
    virtual QList<quint16> ports() const;

    // The network the process uses (the machine's unless one was installed).
    static LanNetwork& instance();
    // nullptr restores the machine's network. The caller keeps ownership.
    static void install(LanNetwork* network);
};
