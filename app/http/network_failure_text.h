#pragma once

#include <QString>

#include <exception>
#include <optional>

// How a request ended below HTTP, as far as a student needs to know.
enum class NetworkFailureKind {
    refused,             // nothing listens at the address and port
    hostNotFound,        // the name did not resolve
    timedOut,            // connecting or waiting ran out of time
    closedBeforeHeader,  // the line dropped before the reply's header came
    closedDuringBody,    // the line dropped while the reply's body came
    reset,               // the peer cut the connection
    tls,                 // the encrypted connection was not set up (handshake, certificate)
    proxy,               // the proxy on the way failed or refused
    unreachable,         // no route to the network
    other,               // any other failure of the transport
};

// The one place where a failed network exchange becomes words for the student. The transport
// words its failures for the keyword rules and the log ("SocketException: Connection refused
// (…), host: …, port: …", "HttpException: Connection closed before full header was received,
// uri = …"); none of that, neither the kind's name nor the address, is ever shown. Every client
// that shows a network failure to the student (WebDAV runs and checks, the LAN client, server
// and page, the AI helper, the friendly sentences of the academic screens) takes its sentence
// from here, behind the prefix its screen gives ("同步失败：", "网络出错：", "连不上：" …), and
// writes the detail to the diagnostic log with report(), where it is redacted like every line.
class NetworkFailureText {
public:
    // The kind of a failure of the transport; none for any other failure (a refusal in words of
    // the program's own, a reply that could not be read, a failure of this device).
    static std::optional<NetworkFailureKind> kindOf(const std::exception_ptr& failure);
    // The same, judged by the failure's text form alone (the keyword rules' way).
    static std::optional<NetworkFailureKind> kindOfText(const QString& text);

    // A short Chinese sentence for the kind; no Latin letters, digits or addresses.
    static QString sentence(NetworkFailureKind kind);

    // One sentence for any failure that ended an exchange: the kind's sentence for a failure of
    // the transport, a step's own time-out text, a sentence for a reply too large or unreadable,
    // the failure's own text when it is a sentence of the program's (no Latin letters), and
    // `fallback` for anything else.
    static QString describe(const std::exception_ptr& failure, const QString& fallback = unexpectedSentence());

    // describe(), after writing the failure's type and text to the diagnostic log under `module`
    // (the transport's text names the address; the log redacts it as it redacts every line).
    // Never throws.
    static QString report(const QString& module, const std::exception_ptr& failure,
                          const QString& fallback = unexpectedSentence());

    // A failure's own text that is a sentence of the program's: no Latin letters in it.
    static bool isOwnSentence(const QString& text);

    static QString unreadableReplySentence();
    static QString tooLargeReplySentence();
    // Points to the log, where the detail is.
    static QString unexpectedSentence();
};
