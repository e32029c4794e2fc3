/*
 * Turns bytes that arrive in pieces into one LanHttpRequest. feed() gathers them in m_buffer until
 * the blank line, parseHead() checks the head and fills m_request, and from HeadReady on m_buffer
 * holds the first bytes of the body instead. readBody() moves those into the request, after which
 * feed() appends to the body directly and takeBodyBytes() decides when it is whole. Refused heads
 * go through fail(), and neither Failed nor Complete is left again.
 */
#include "mod/sync/lan_http_request.h"

#include <QUrlQuery>

#include <algorithm>

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(const QByteArray& text)
{
    // all_of accepts an empty range, so emptiness is tested apart.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), isTokenChar);
}

// Visible characters of a request target: no blanks, no control characters, nothing above ASCII.
bool isTargetText(const QByteArray& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// A field value may hold blanks and tabs and bytes above ASCII, but no other control character.
bool isFieldValue(const QByteArray& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the lower bound
        // without the cast.
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

QByteArray trimBlanks(const QByteArray& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return text.mid(start, end - start);
}

const QByteArray kHeadEnd = QByteArrayLiteral("\r\n\r\n");

}  // namespace

std::optional<QByteArray> LanHttpRequest::header(const QByteArray& lowerName) const
{
    for (const auto& h : headers) {
        if (h.first == lowerName) {
            return h.second;
        }
    }
    return std::nullopt;
}

std::optional<QString> LanHttpRequest::queryParameter(const QString& name) const
{
    if (query.isEmpty()) {
        return std::nullopt;
    }
    // Form encoding: "+" stands for a blank; QUrlQuery would keep it.
    QByteArray text = query;
    // Done before percent-decoding, so an encoded plus survives: "a+b%2Bc" becomes "a b+c".
    text.replace('+', ' ');
    const QUrlQuery q(QString::fromLatin1(text));
    // Keeps an absent parameter apart from an empty one: "path=" gives an empty string, not none.
    if (!q.hasQueryItem(name)) {
        return std::nullopt;
    }
    return q.queryItemValue(name, QUrl::FullyDecoded);
}

LanHttpParser::State LanHttpParser::fail(int status)
{
    // m_request is not reset: after a failure among the headers it still holds the request line
    // and the headers read before it.
    m_state = State::Failed;
    m_errorStatus = status;
    m_buffer.clear();
    return m_state;
}

LanHttpParser::State LanHttpParser::feed(const char* data, qsizetype size)
{
    if (size <= 0) {
        return m_state;
    }
    switch (m_state) {
    case State::ReadingHead: {
        // Look for the end of the head from a little before the new bytes only.
        const qsizetype from = std::max<qsizetype>(0, m_buffer.size() - 3);
        // The buffer may grow to the longest head plus its four closing bytes, 16388 in all; with
        // 16380 held, room is 8.
        const qsizetype room = kMaxHeadBytes + 4 - m_buffer.size();
        m_buffer.append(data, std::min(size, std::max<qsizetype>(room, 0)));
        const qsizetype end = m_buffer.indexOf(kHeadEnd, from);
        if (end < 0) {
            // A full buffer without the blank line means a head over the limit; a shorter one just
            // waits for more bytes.
            return m_buffer.size() >= kMaxHeadBytes + 4 ? fail(431) : m_state;
        }
        if (end > kMaxHeadBytes) {
            return fail(431);
        }
        const QByteArray head = m_buffer.left(end);
        // What came after the head belongs to the body (the part the head announced).
        QByteArray rest = m_buffer.mid(end + kHeadEnd.size());
        // Bytes that did not fit the buffer may still be body. With 100 held and 20000 arriving,
        // room is 16288; if the head ends at 500, rest gets 15884 bytes from the buffer and 3712
        // from data.
        if (size > room && room >= 0) {
            rest.append(data + room, size - room);
        }
        m_buffer.clear();
        if (parseHead(head) == State::Failed) {
            return m_state;
        }
        m_buffer = rest.left(static_cast<qsizetype>(std::min<std::int64_t>(m_request.contentLength, rest.size())));
        m_state = State::HeadReady;
        return m_state;
    }
    case State::HeadReady: {
        const std::int64_t room = m_request.contentLength - m_buffer.size();
        // Here m_buffer holds body bytes only, and what goes past the announced length is dropped.
        if (room > 0) {
            m_buffer.append(data, static_cast<qsizetype>(std::min<std::int64_t>(room, size)));
        }
        return m_state;
    }
    case State::ReadingBody: {
        const std::int64_t room = m_request.contentLength - m_request.body.size();
        m_request.body.append(data, static_cast<qsizetype>(std::min<std::int64_t>(room, size)));
        return takeBodyBytes();
    }
    case State::Complete:
    case State::Failed:
        return m_state;
    }
    return m_state;
}

LanHttpParser::State LanHttpParser::readBody()
{
    if (m_state != State::HeadReady) {
        return m_state;
    }
    m_request.body = std::move(m_buffer);
    m_buffer = QByteArray();
    m_state = State::ReadingBody;
    // The bytes kept so far may already be the whole body, and then no further feed() has to come.
    return takeBodyBytes();
}

LanHttpParser::State LanHttpParser::takeBodyBytes()
{
    if (m_request.body.size() >= m_request.contentLength) {
        m_state = State::Complete;
    }
    return m_state;
}

// Returns HeadReady on success but leaves m_state alone: feed() sets it once the early body bytes
// are stored. A failure does change m_state, through fail().
LanHttpParser::State LanHttpParser::parseHead(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty() || lines.size() - 1 > kMaxHeaders) {
        return fail(lines.isEmpty() ? 400 : 431);
    }
    // Every line ends in CR LF; the final CR LF pair was cut off with the blank line.
    auto lineAt = [&lines](qsizetype i, QByteArray* out) {
        // Splitting at LF leaves a CR on each line but the last, whose CR LF went with the blank
        // line. A line ended by LF alone is refused, and so is a CR anywhere else.
        QByteArray line = lines[i];
        if (i + 1 < lines.size()) {
            if (!line.endsWith('\r')) {
                return false;
            }
            line.chop(1);
        }
        if (line.contains('\r')) {
            return false;
        }
        *out = line;
        return true;
    };

    QByteArray requestLine;
    if (!lineAt(0, &requestLine)) {
        return fail(400);
    }
    const QList<QByteArray> parts = requestLine.split(' ');
    // Exactly one blank may stand between the parts: "GET  / HTTP/1.1" splits into four and is
    // refused. The leading slash rules out "*" and full URLs.
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() || !isTargetText(parts[1]) ||
        !parts[1].startsWith('/')) {
        return fail(400);
    }
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
        return fail(parts[2].startsWith("HTTP/") ? 505 : 400);
    }
    m_request.method = parts[0];
    m_request.target = parts[1];
    const qsizetype question = m_request.target.indexOf('?');
    // "/file?path=%2Fx" gives the path "/file" and the query "path=%2Fx".
    m_request.path = question < 0 ? m_request.target : m_request.target.left(question);
    m_request.query = question < 0 ? QByteArray() : m_request.target.mid(question + 1);
    const qsizetype hash = m_request.query.indexOf('#');
    if (hash >= 0) {
        m_request.query.truncate(hash);
    }

    // Stays empty until a length is seen, so that an announced 0 still conflicts with a later 5.
    std::optional<std::int64_t> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line;
        if (!lineAt(i, &line) || line.isEmpty() || line[0] == ' ' || line[0] == '\t') {
            // A folded continuation line is obsolete and refused.
            return fail(400);
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            return fail(400);
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = trimBlanks(line.mid(colon + 1));
        // The name is not trimmed, so a blank before the colon, as in "Host : a", fails here.
        if (!isToken(name) || !isFieldValue(value)) {
            return fail(400);
        }
        // No transfer coding is decoded here, and Content-Length alone would not tell where such a
        // body ends.
        if (name == "transfer-encoding") {
            return fail(501);
        }
        if (name == "content-length") {
            // Eighteen digits always fit in 64 bits, so the conversion cannot overflow; the digit
            // test also refuses signs such as "+5".
            if (value.isEmpty() || value.size() > 18 ||
                !std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
                return fail(400);
            }
            const std::int64_t n = value.toLongLong();
            // Repeated lengths must agree as numbers: "5" and "05" pass, 5 and 6 do not.
            if (length && *length != n) {
                return fail(400);
            }
            length = n;
        }
        m_request.headers.append({name, value});
    }
    m_request.contentLength = length.value_or(0);
    return State::HeadReady;
}
