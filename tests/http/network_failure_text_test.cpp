// The one mapping from a failed network exchange to the sentence a student reads: every kind of
// transport failure as the HTTP client words it, the failures that keep words of the program's
// own, the detail that goes to the diagnostic log, and the wording of real failures of the
// client against a local socket that refuses, hangs up or stops mid-body.
#include "common/diagnostic_log_scope.h"
#include "common/refused_port.h"
#include "http_test_support.h"

#include "http/http_client.h"
#include "http/network_failure_text.h"
#include "http/platform_exceptions.h"
#include "run_sync.h"

#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// What a student may read: no Latin letter (so no kind's name, no "http" and no host name) and
// no digit (so no address or port).
void expectPlainSentence(const QString& text)
{
    // Trimming first makes a sentence of nothing but blanks fail as an empty one does.
    EXPECT_FALSE(text.trimmed().isEmpty());
    for (const QChar c : text) {
        // The two ranges cover the ASCII letters alone, so Chinese text and its punctuation pass.
        // QChar::isDigit also knows the decimal digits of other scripts, so a full-width digit
        // fails like an ASCII one.
        const bool latin = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        const bool digit = c.isDigit();
        EXPECT_FALSE(latin || digit) << "\"" << text.toStdString() << "\" holds " << QString(c).toStdString();
    }
}

// The texts of the rows carry host names, addresses, ports and paths on purpose: if describe
// copied any part of an exception into its sentence, expectPlainSentence would find a letter or a
// digit in it.
TEST(NetworkFailureText, EveryTransportFailureHasAPlainSentenceOfItsKind)
{
    using K = NetworkFailureKind;
    // The exception's class and its text both matter, and the more telling words must win. "Proxy
    // failed (Connection to proxy refused)" is proxy and not refused, and "Proxy failed (Proxy
    // connection timed out)" is proxy and not timedOut. What matches no known wording, such as
    // "Unsupported address", ends as other.
    const struct {
        std::exception_ptr failure;
        K kind;
    } rows[] = {
        {std::make_exception_ptr(SocketException(
             QStringLiteral("Connection refused (Connection refused), host: 192.168.1.5, port: 8686"))),
         K::refused},
        {std::make_exception_ptr(SocketException(QStringLiteral("OS Error: errno = 61"))), K::refused},
        {std::make_exception_ptr(SocketException(
             QStringLiteral("Failed host lookup: 'dav.example.org' (Host dav.example.org not found)"))),
         K::hostNotFound},
        {std::make_exception_ptr(SocketException(
             QStringLiteral("Connection timed out (Socket operation timed out), host: 10.0.0.2, port: 443"))),
         K::timedOut},
        {std::make_exception_ptr(TimeoutException(QString())), K::timedOut},
        {std::make_exception_ptr(HttpException(QStringLiteral(
             "Connection closed before full header was received, uri = http://192.168.1.5:8686/dav/Miravet/bundle.json"))),
         K::closedBeforeHeader},
        {std::make_exception_ptr(HttpException(
             QStringLiteral("Connection closed while receiving data, uri = https://dav.example.org/dav/Miravet/bundle.json"))),
         K::closedDuringBody},
        {std::make_exception_ptr(HttpException(QStringLiteral(
             "Connection closed while receiving data (Remote host closed connection), uri = http://10.0.0.2:8686/bundle"))),
         K::closedDuringBody},
        {std::make_exception_ptr(SocketException(QStringLiteral(
             "Connection reset by peer (Remote host closed the connection), host: 192.168.1.5, port: 8686"))),
         K::reset},
        {std::make_exception_ptr(HandshakeException(QStringLiteral(
             "Handshake error in client (The host name did not match any of the valid hosts for this certificate), "
             "host: dav.example.org, port: 443"))),
         K::tls},
        {std::make_exception_ptr(SocketException(
             QStringLiteral("Proxy failed (Connection to proxy refused), host: dav.example.org, port: 443"))),
         K::proxy},
        {std::make_exception_ptr(SocketException(
             QStringLiteral("Proxy failed (Proxy connection timed out), host: dav.example.org, port: 443"))),
         K::proxy},
        {std::make_exception_ptr(SocketException(QStringLiteral("Network unreachable, host: 10.0.0.2, port: 8686"))),
         K::unreachable},
        {std::make_exception_ptr(HttpException(QStringLiteral("Unsupported address, uri = ftp://10.0.0.2/x"))), K::other},
        {std::make_exception_ptr(SocketException(QStringLiteral("Unknown error, host: 10.0.0.2, port: 8686"))), K::other},
    };
    // The fifteen rows cover ten kinds. Rows of one kind fold into one entry, while two kinds that
    // shared a sentence would bring the set below ten. A new kind needs a row here and a higher
    // count below.
    QSet<QString> sentences;
    for (const auto& row : rows) {
        SCOPED_TRACE(errorTextForm(row.failure).toStdString());
        EXPECT_EQ(NetworkFailureText::kindOf(row.failure), row.kind);
        const QString shown = NetworkFailureText::describe(row.failure);
        // The sentence has to depend on the kind alone, so both refused rows give the same text
        // although one names an address and the other an errno.
        EXPECT_EQ(shown, NetworkFailureText::sentence(row.kind));
        expectPlainSentence(shown);
        sentences.insert(shown);
    }
    // Each kind tells the student something of its own.
    EXPECT_EQ(sentences.size(), 10);
}

// None of these failures has a transport kind, so describe goes by the failure itself. A
// recognised FormatException gets a fixed sentence, a message already written in Chinese is shown
// as it is, and the other rows end at the sentence the caller passes in.
TEST(NetworkFailureText, OtherFailuresKeepTheProgramsWordsOrFallBack)
{
    // Handed to describe as its second argument and expected back word for word. The last check of
    // the loop calls describe without it, so the built-in default has to be a plain sentence too.
    const QString fallback = QStringLiteral("这台设备处理请求时出了意外的问题，请稍后再试");
    const struct {
        std::exception_ptr failure;
        QString shown;
    } rows[] = {
        // The reader's limit, and a body it could not read.
        {std::make_exception_ptr(FormatException(QStringLiteral("Response body exceeds 2097152 bytes, uri = http://10.0.0.2:8686/bundle"))),
         NetworkFailureText::tooLargeReplySentence()},
        {std::make_exception_ptr(FormatException(QStringLiteral("Unexpected character (at offset 3)"))),
         NetworkFailureText::unreadableReplySentence()},
        {std::make_exception_ptr(FormatException(QStringLiteral("图片文件不在了，可能已被清理"))),
         QStringLiteral("图片文件不在了，可能已被清理")},
        // Anything else in English, or nothing at all: the caller's sentence.
        {std::make_exception_ptr(std::runtime_error("The address is not available")), fallback},
        {std::make_exception_ptr(std::bad_alloc()), fallback},
        {std::make_exception_ptr(StateError(QStringLiteral("Response body already read"))), fallback},
        {nullptr, fallback},
    };
    // A time-out keeps the text its step was given.
    const auto timeout = std::make_exception_ptr(TimeoutException(QStringLiteral("网盘响应超时")));
    // The counterpart of the empty TimeoutException in the test above: without a text of its own a
    // time-out gets the sentence of timedOut, with one it keeps that text.
    EXPECT_EQ(NetworkFailureText::describe(timeout), QStringLiteral("网盘响应超时"));
    for (const auto& row : rows) {
        // The last row holds a null exception_ptr, which has no error to put into words, so the
        // trace calls it "none".
        SCOPED_TRACE(row.failure ? errorTextForm(row.failure).toStdString() : std::string("none"));
        // An empty result tells the caller that this was no transport failure, even for the first
        // row, whose text ends in a uri just as the client's HttpException texts do.
        EXPECT_FALSE(NetworkFailureText::kindOf(row.failure));
        EXPECT_EQ(NetworkFailureText::describe(row.failure, fallback), row.shown);
        expectPlainSentence(NetworkFailureText::describe(row.failure));
    }
}

// report does two things in one call: it returns the sentence for the student and writes one line
// with the technical detail. The uri holds a student number in its path and a token in its query,
// so both redactions have something to remove.
TEST(NetworkFailureText, TheDetailGoesToTheLogRedacted)
{
    // Made before report runs, so that the line which report writes can be read back through
    // linesOf.
    DiagnosticLogScope log;
    const auto failure = std::make_exception_ptr(HttpException(QStringLiteral(
        "Connection closed before full header was received, uri = http://192.168.1.5:8686/dav/2023123456/bundle.json?access_token=s3cr3t")));
    const QString shown = NetworkFailureText::report(QStringLiteral("WebDAV"), failure);
    EXPECT_EQ(shown, NetworkFailureText::sentence(NetworkFailureKind::closedBeforeHeader));
    const QStringList lines = log.linesOf(QStringLiteral("WebDAV"));
    // Fatal on purpose: first() on an empty list is not allowed, and a second line would mean that
    // the failure was logged twice.
    ASSERT_EQ(lines.size(), 1);
    const QString& line = lines.first();
    EXPECT_TRUE(line.contains(QStringLiteral("| level=warning |"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("| exceptionType=HttpException |"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Connection closed before full header was received"))) << line.toStdString();
    // The line also holds the sentence that was shown, which ties what a student saw to the
    // technical detail beside it.
    EXPECT_TRUE(line.contains(QStringLiteral("| message=") + shown)) << line.toStdString();
    // The log's own rules: no query, no student number.
    EXPECT_FALSE(line.contains(QStringLiteral("s3cr3t"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("2023123456"))) << line.toStdString();
}

// A local socket that takes a request and then does `answer` with it.
class ScriptedSocket {
public:
    // The answer runs from the event loop of the thread that made this object, once the request
    // header is complete. The object has to outlive the exchange, because the slots reach it
    // through the captured pointer.
    explicit ScriptedSocket(std::function<void(QTcpSocket*)> answer) : m_answer(std::move(answer))
    {
        // Port 0 lets the system choose a free port, so parallel runs do not collide; url() reads
        // the chosen port back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // drained until it gives null.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces, each with its own readyRead. The bytes are
                    // gathered per socket, so the blank line that ends the header is found even
                    // when it is split between two reads.
                    m_pending[socket] += socket->readAll();
                    if (m_pending[socket].contains("\r\n\r\n")) {
                        m_answer(socket);
                    }
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/dav/Miravet/bundle.json").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
    std::function<void(QTcpSocket*)> m_answer;
};

// Does the two steps of a download, waiting for the header and then reading the body, so that a
// failure of either leaves through the same task. The url is taken by value because a coroutine
// may outlive its caller's variables.
QCoro::Task<QByteArray> fetch(QUrl url)
{
    HttpClient client;
    client.setConnectTimeout(5s);
    QCoro::Task<HttpResponse> sending = client.send(HttpRequest::get(url));
    HttpResponse response = co_await std::move(sending);
    // Five seconds is far more than an exchange on the loopback needs, so the failures seen by the
    // test below come from the socket and not from a time-out.
    QCoro::Task<QByteArray> reading = response.readBytes(5s, QStringLiteral("网盘响应超时"), 1 << 20);
    QByteArray body = co_await std::move(reading);
    co_return body;
}

// The client's own wording of real failures lands on the kinds above.
TEST(NetworkFailureText, RealFailuresOfTheClientAreRecognised)
{
    const RefusedPort refused;
    // Closes after the whole request has come in and without writing a byte, so the client has
    // connected and sent but gets no header.
    ScriptedSocket hangsUp([](QTcpSocket* s) { s->disconnectFromHost(); });
    ScriptedSocket stopsMidBody([](QTcpSocket* s) {
        // The header promises 100 bytes and the body written is the 10 bytes {"tasks":[ so the
        // client still waits for 90 when the connection ends. disconnectFromHost sends what is
        // already written before it closes, so the header does arrive.
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"tasks\":[");
        s->disconnectFromHost();
    });
    const struct {
        const char* what;
        QUrl url;
        NetworkFailureKind kind;
    } rows[] = {
        {"refused", QUrl(QStringLiteral("http://127.0.0.1:%1/dav/Miravet/bundle.json").arg(refused.port())), NetworkFailureKind::refused},
        {"closed before the header", hangsUp.url(), NetworkFailureKind::closedBeforeHeader},
        {"closed in the body", stopsMidBody.url(), NetworkFailureKind::closedDuringBody},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Client and server sockets share this thread, so runSync has to keep the event loop
        // turning while it waits, or the scripted answer would not run.
        const std::exception_ptr failure = failureOf([&] { runSync(fetch(row.url)); });
        // A null pointer here means that the fetch succeeded, which leaves nothing to classify.
        ASSERT_TRUE(failure);
        EXPECT_EQ(NetworkFailureText::kindOf(failure), row.kind) << errorTextForm(failure).toStdString();
        expectPlainSentence(NetworkFailureText::describe(failure));
    }
}

} // namespace
