#include "utils/diagnostic_sanitizer.h"

#include <QRegularExpression>

namespace {

// The white-space class of the rules, written out: the engine's own \s differs between options,
// and the rules need exactly blanks, tabs, the Unicode space separators (U+00A0, U+3000 …), the
// byte-order mark and the line terminators.
#define WS_CHARS                                                                                   \
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"   \
    "\\x{3000}\\x{FEFF}"
#define WS "[" WS_CHARS "]"

const QString kHidden = QStringLiteral("<已隐藏>");

QRegularExpression compile(const char* pattern, bool ignoreCase)
{
    QRegularExpression re(QString::fromUtf8(pattern),
                          ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                     : QRegularExpression::NoPatternOption);
    re.optimize();
    return re;
}

// Rule 1 is matched in two steps: the member name by expression, its JSON value by hand. The
// string alternative of the value, ("(?:\\.|[^"])*"), lets a backslash be read either as an
// escape or as a plain character; written as an expression it backtracks exponentially on a long
// run of backslashes without a closing quote. The scan below gives the same match in one pass:
// the string ends at the first quote not escaped by a backslash, and when there is none it ends at
// the last quote of the text (an escaped one, reached by reading its backslash as plain).
const QRegularExpression& personalMemberName()
{
    static const QRegularExpression re = compile(
        "\"(?:name|realName|studentName|xm|xh|studentId|account|cardAccount|balance|score|grade|"
        "courseName|examName)\"" WS "*+:" WS "*+",
        true);
    return re;
}

bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// End (exclusive) of the JSON value that starts at `p`, or -1 when none starts there.
qsizetype jsonValueEnd(const QString& s, qsizetype p)
{
    const qsizetype n = s.size();
    if (p >= n)
        return -1;
    if (s[p] == u'"') {
        qsizetype i = p + 1;
        while (i < n) {
            const QChar c = s[i];
            if (c == u'\\')
                i += (i + 1 < n && !isLineTerminator(s[i + 1])) ? 2 : 1;
            else if (c == u'"')
                return i + 1;
            else
                ++i;
        }
        const qsizetype last = s.lastIndexOf(u'"');
        return last > p ? last + 1 : -1;
    }
    qsizetype i = p;
    if (s[i] == u'-' || s[i] == u'+')
        ++i;
    const qsizetype digitsStart = i;
    while (i < n && isAsciiDigit(s[i]))
        ++i;
    if (i > digitsStart) {
        if (i + 1 < n && s[i] == u'.' && isAsciiDigit(s[i + 1])) {
            i += 2;
            while (i < n && isAsciiDigit(s[i]))
                ++i;
        }
        return i;
    }
    for (const QLatin1StringView word : {QLatin1StringView("true"), QLatin1StringView("false"),
                                         QLatin1StringView("null")}) {
        if (QStringView(s).mid(p).startsWith(word, Qt::CaseInsensitive))
            return p + word.size();
    }
    return -1;
}

QString maskPersonalMembers(const QString& s)
{
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (true) {
        const QRegularExpressionMatch m = personalMemberName().match(s, from);
        if (!m.hasMatch())
            break;
        const qsizetype valueEnd = jsonValueEnd(s, m.capturedEnd());
        if (valueEnd < 0) {
            from = m.capturedStart() + 1;
            continue;
        }
        out += QStringView(s).mid(copied, m.capturedEnd() - copied);
        out += u'"';
        out += kHidden;
        out += u'"';
        copied = from = valueEnd;
    }
    if (copied == 0)
        return s;
    out += QStringView(s).mid(copied);
    return out;
}

const QRegularExpression& labelledField()
{
    static const QRegularExpression re = compile(
        "((?:姓名|学号|校园卡(?:账号|账户)?|余额|成绩|分数|课程(?:名称)?|考试(?:名称)?|realName|"
        "studentName|studentId|cardAccount|balance|score|grade|courseName|examName)" WS "*+[:=：]" WS
        "*)[^,;；|\\r\\n}\\]]+",
        true);
    return re;
}

const QRegularExpression& authHeader()
{
    static const QRegularExpression re = compile(
        "(authorization|proxy-authorization|cookie|set-cookie)" WS "*+[:=]" WS "*[^\\r\\n|]+", true);
    return re;
}

const QRegularExpression& secretParameter()
{
    static const QRegularExpression re = compile(
        "(password|passwd|token|ticket|code|session|iplanetdirectorypro|jsessionid|synjones-auth)" WS
        "*+[:=]" WS "*+[^;,|" WS_CHARS "]+",
        true);
    return re;
}

const QRegularExpression& address()
{
    static const QRegularExpression re = compile("https?://[^|" WS_CHARS "]+", false);
    return re;
}

#undef WS
#undef WS_CHARS

const QRegularExpression& accountNumber()
{
    static const QRegularExpression re = compile("(?<![0-9])[0-9]{8,12}(?![0-9])", false);
    return re;
}

QString maskAddresses(const QString& s)
{
    QString out;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = address().globalMatch(s);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(s).mid(copied, m.capturedStart() - copied);
        const QUrl url(m.captured(), QUrl::TolerantMode);
        out += url.isValid() ? sanitizeDiagnosticUri(url) : QStringLiteral("<已隐藏 URL>");
        copied = m.capturedEnd();
    }
    if (copied == 0)
        return s;
    out += QStringView(s).mid(copied);
    return out;
}

bool hasDigitRun(const QString& s, qsizetype length)
{
    qsizetype run = 0;
    for (QChar c : s) {
        run = isAsciiDigit(c) ? run + 1 : 0;
        if (run >= length)
            return true;
    }
    return false;
}

}  // namespace

QString sanitizeDiagnosticText(const QString& text)
{
    // Most fields ("info", "refresh", a Chinese sentence) trip no rule at all; a cheap look for the
    // characters each rule cannot match without keeps the expressions off the common path.
    QString s = text;
    const bool colon = s.contains(u':');
    const bool separator = colon || s.contains(u'=') || s.contains(u'：');
    if (colon && s.contains(u'"'))
        s = maskPersonalMembers(s);
    if (separator) {
        s.replace(labelledField(), QStringLiteral("\\1") + kHidden);
        s.replace(authHeader(), QStringLiteral("\\1=") + kHidden);
        s.replace(secretParameter(), QStringLiteral("\\1=") + kHidden);
    }
    if (s.contains(QLatin1StringView("://")))
        s = maskAddresses(s);
    if (hasDigitRun(s, 8))
        s.replace(accountNumber(), QStringLiteral("<账号已隐藏>"));
    if (s.contains(u'\r'))
        s.replace(u'\r', u' ');
    if (s.contains(u'\n'))
        s.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    return s;
}

QString sanitizeDiagnosticUri(const QUrl& uri)
{
    QString out;
    const QString scheme = uri.scheme().toLower();
    if (!scheme.isEmpty())
        out += scheme + u':';
    out += QLatin1StringView("//");
    const QString host = uri.host();
    if (host.contains(u':'))
        out += u'[' + host + u']';  // an IPv6 literal keeps its brackets, so the port stays readable
    else
        out += host;
    const int port = uri.port();
    if (port != -1 && !(scheme == QLatin1StringView("http") && port == 80)
        && !(scheme == QLatin1StringView("https") && port == 443)) {
        out += u':' + QString::number(port);
    }
    const QString path = uri.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded);
    out += path.isEmpty() ? QStringLiteral("/") : path;
    return out;
}

QString sanitizeDiagnosticLocation(const QString& location)
{
    if (location.isEmpty())
        return sanitizeDiagnosticUri(QUrl());
    const QUrl url(location, QUrl::TolerantMode);
    if (!url.isValid())
        return QStringLiteral("<无效 Location>");
    return sanitizeDiagnosticUri(url);
}
