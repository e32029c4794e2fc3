/*
 * Keeps the diagnostic log in a bounded list in memory and in a buffer file that outlives the
 * process. record() formats an event under the current refresh context, adds the line to both
 * m_lines and m_pending, and schedules one flush() for the whole pending batch. recentText() and
 * exportAndShare() flush first, so that waiting lines go to the file before it is read. beginRun()
 * and finishRun() bracket a refresh, and the context finished last stays available through
 * latestContext(). The shared state has no lock, so calls belong on one thread.
 */
#include "services/diagnostic_log_service.h"

#include "services/diagnostic_export.h"
#include "services/diagnostic_report_parser.h"
#include "services/share_sheet.h"
#include "utils/path_util.h"
#include "utils/user_temp_folder.h"
#include "utils/whole_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kBufferFolderName = QStringLiteral("velkaro_diagnostic_logs");
const QString kBufferFileName = QStringLiteral("miravet-diagnostic-buffer.log");
const QString kExportFolderName = QStringLiteral("MiravetLogs");
const QString kExportPrefix = QStringLiteral("miravet-test-log-");
constexpr int kKeptExports = 10;

QString base36(std::uint64_t v)
{
    // The loop below would give an empty string for zero.
    if (v == 0)
        return QStringLiteral("0");
    QString out;
    while (v > 0) {
        // Digits come out lowest first, so each is put in front: 1295 gives 35 twice and becomes
        // "zz".
        const int d = static_cast<int>(v % 36);
        out.prepend(QLatin1Char(d < 10 ? '0' + d : 'a' + d - 10));
        v /= 36;
    }
    return out;
}

[[noreturn]] void fail(const QString& what, const QString& path)
{
    // One arg() call fills in both values, so a "%1" or "%2" inside a path is not taken for a
    // placeholder.
    throw std::runtime_error(QStringLiteral("%1: %2").arg(what, path).toStdString());
}

// Splits at every line break ("\n", "\r\n" or a lone "\r"); a final break ends the last line.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        lines << text.mid(start, i - start);
        // Steps over the second half of "\r\n"; otherwise "a\r\nb" would yield an empty line
        // between "a" and "b".
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // "a\nb" still owes its "b" here, while "a\n" is complete and gets no empty line behind it.
    if (start < n)
        lines << text.mid(start);
    return lines;
}

QStringList lastLines(QStringList lines, qsizetype count)
{
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - count);
    return lines;
}

#ifdef Q_OS_UNIX
// Opens without following a symbolic link at the last component (the folder is checked already).
int openNoFollow(const QString& path, int flags)
{
    // The mode 0600 counts only when O_CREAT makes the file; it gives access to the owner alone.
    return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool isSymlink(const QString& path)
{
    struct stat st {};
    // lstat looks at the link itself, not at its target. A missing path gives false, so writeWhole
    // can still create a new file.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}
#endif

QByteArray readWhole(const QString& path)
{
#ifdef Q_OS_UNIX
    const int fd = openNoFollow(path, O_RDONLY);
    if (fd < 0)
        fail(QString::fromUtf8(std::strerror(errno)), path);
    QFile file;
    // QFile takes over the descriptor only once open succeeds; until then it has to be closed by
    // hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(QStringLiteral("cannot read"), path);
    }
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read"), path);
#endif
    return file.readAll();
}

// Replaces a file's content and forces it to disk.
void writeWhole(const QString& path, const QByteArray& data)
{
#ifdef Q_OS_UNIX
    if (isSymlink(path))
        fail(QStringLiteral("refusing symbolic link"), path);
#endif
    // A failure reads in the program's words (the log export shows it).
    WholeFile::write(path, data);
}

QFileInfoList exportFiles(const QString& folder)
{
    QFileInfoList out;
    const QFileInfoList all = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : all) {
        const QString full = info.absoluteFilePath();
        if (full.contains(kExportPrefix) && full.endsWith(QLatin1StringView(".txt")))
            out << info;
    }
    return out;
}

}  // namespace

DiagnosticLogService& DiagnosticLogService::instance()
{
    static DiagnosticLogService service;
    return service;
}

DiagnosticLogService::~DiagnosticLogService()
{
    // Lines still queued at exit would otherwise wait for an event-loop turn that no longer comes.
    flush();
}

void DiagnosticLogService::record(const DiagnosticLogEvent& event) noexcept
{
    try {
        const RefreshContextPtr context = RefreshContextStack::current();
        QString line = formatDiagnosticLogLine(event, Clock::nowUtc(),
                                               context ? std::optional<QString>(context->refreshId) : std::nullopt,
                                               context ? std::optional<RefreshOrigin>(context->origin) : std::nullopt);
        m_lines.push_back(line);
        // Drops from the front, so the 2001st line pushes out the oldest.
        while (m_lines.size() > static_cast<std::size_t>(kMemoryLines))
            m_lines.pop_front();
        m_pending << std::move(line);
        scheduleFlush();
    } catch (...) {
        // Logging must never take the caller down.
    }
}

void DiagnosticLogService::setModuleResult(const QString& module, const QString& result) noexcept
{
    // record() is already noexcept; the try covers building the event, whose strings may need
    // memory. The operation "result" is the one DiagnosticModuleBuilder::add takes its votes from.
    try {
        record({.module = module, .operation = QStringLiteral("result"), .message = result});
    } catch (...) {
    }
}

QString DiagnosticLogService::currentText() const
{
    QString out;
    for (const QString& line : m_lines) {
        // The address test matters when the first line is empty: out is then still empty at the
        // second line, which needs its separator all the same.
        if (!out.isEmpty() || &line != &m_lines.front())
            out += u'\n';
        out += line;
    }
    return out;
}

void DiagnosticLogService::scheduleFlush()
{
    // One posted flush covers every line recorded before it runs.
    if (m_flushScheduled)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to post to, so the line is written at
    // once.
    if (!app) {
        flush();
        return;
    }
    m_flushScheduled = true;
    QMetaObject::invokeMethod(app, [this] { flush(); }, Qt::QueuedConnection);
}

void DiagnosticLogService::flush() noexcept
{
    // Reset even when nothing is pending, so the next record() can post again. A posted call that
    // finds the queue already emptied by a direct flush() simply returns.
    m_flushScheduled = false;
    if (m_pending.isEmpty())
        return;
    // The batch leaves the queue before the write, so lines that fail are not queued a second
    // time.
    const QStringList lines = std::exchange(m_pending, {});
    try {
        appendToBuffer(lines);
    } catch (...) {
        // A failing write is swallowed: the lines stay in memory and later lines are still tried.
    }
}

QString DiagnosticLogService::bufferFolder() const
{
    if (!m_bufferFolderOverride.isEmpty()) {
        if (!QDir().mkpath(m_bufferFolderOverride))
            fail(QStringLiteral("cannot make folder"), m_bufferFolderOverride);
        return m_bufferFolderOverride;
    }
    return userTempFolder(kBufferFolderName);
}

QString DiagnosticLogService::bufferFilePath() const
{
    return PathUtil::join(bufferFolder(), kBufferFileName);
}

QString DiagnosticLogService::exportFolder() const
{
    const QString documents = m_documentsOverride.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        : m_documentsOverride;
    return PathUtil::join(documents, kExportFolderName);
}

void DiagnosticLogService::appendToBuffer(const QStringList& lines)
{
    // The folder is made (and checked) for every batch: the system may empty the temporary
    // folder while the program runs. Lines are appended one at a time, in order, each followed
    // by a look at the file's length.
    const QString path = bufferFilePath();
#ifdef Q_OS_UNIX
    int fd = -1;
    for (const QString& line : lines) {
        // The descriptor is shared by the lines of a batch and opened again only after a cut has
        // closed it.
        if (fd < 0)
            fd = openNoFollow(path, O_WRONLY | O_APPEND | O_CREAT);
        if (fd < 0)
            return;
        const QByteArray bytes = line.toUtf8() + '\n';
        if (::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size())
            continue;
        struct stat st {};
        // The limit counts bytes but the cut counts lines. With lines of 420 bytes, break
        // included, the 4994th brings the file to 2,097,480 bytes and the cut leaves 2000 lines,
        // 840,000 bytes.
        if (::fstat(fd, &st) != 0 || st.st_size <= kBufferLimitBytes)
            continue;
        ::close(fd);
        // The next line opens the path afresh, so appending does not depend on how
        // WholeFile::write puts the new content in place.
        fd = -1;
        try {
            const QStringList kept = lastLines(splitLines(QString::fromUtf8(readWhole(path))), kMemoryLines);
            // join() puts breaks only between lines; the one added at the end keeps the next
            // append from running into the last line kept.
            QByteArray data = kept.join(u'\n').toUtf8();
            if (!kept.isEmpty())
                data += '\n';
            writeWhole(path, data);
        } catch (...) {
        }
    }
    if (fd >= 0)
        ::close(fd);
#else
    for (const QString& line : lines) {
        try {
            const QByteArray bytes = line.toUtf8() + '\n';
            QFile file(path);
            if (!file.open(QIODevice::Append) || file.write(bytes) != bytes.size())
                continue;
            // Closing writes out what QFile still buffers, so the size read next includes this
            // line.
            file.close();
            if (QFileInfo(path).size() > kBufferLimitBytes) {
                const QStringList kept = lastLines(splitLines(QString::fromUtf8(readWhole(path))), kMemoryLines);
                QByteArray data = kept.join(u'\n').toUtf8();
                if (!kept.isEmpty())
                    data += '\n';
                writeWhole(path, data);
            }
        } catch (...) {
        }
    }
#endif
}

QString DiagnosticLogService::readRecentLines()
{
    const QString path = bufferFilePath();
    // exists() follows links and is false for a link with no target. The second test sends such a
    // link to readWhole instead of treating it as a missing file.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return currentText();
    return lastLines(splitLines(QString::fromUtf8(readWhole(path))), kMemoryLines).join(u'\n');
}

QCoro::Task<QString> DiagnosticLogService::recentText()
{
    flush();
    co_return readRecentLines();
}

QCoro::Task<void> DiagnosticLogService::clear()
{
    m_lines.clear();
    // Empties the queue before the file is emptied; a flush posted earlier would otherwise write
    // old lines into the cleared file.
    flush();
    const QString path = bufferFilePath();
    if (QFileInfo::exists(path))
        writeWhole(path, QByteArray());
    const QString folder = exportFolder();
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot make folder"), folder);
    for (const QFileInfo& info : exportFiles(folder)) {
        if (!QFile::remove(info.absoluteFilePath()))
            fail(QStringLiteral("cannot delete"), info.absoluteFilePath());
    }
    co_return;
}

QCoro::Task<QString> DiagnosticLogService::exportAndShare(const QString& appVersion)
{
    flush();
    const QString folder = exportFolder();
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot make folder"), folder);
    // One time serves both the file name and the document, so the two agree.
    const DateTime now = Clock::now().toLocal();
    const QString name = kExportPrefix + now.toQDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".txt");
    const QString raw = readRecentLines();
    const DiagnosticReportBundle bundle = DiagnosticReportParser::parse(raw);
    const QString document = formatDiagnosticExport(bundle, now, raw, appVersion);
    const QString path = PathUtil::join(folder, name);
    writeWhole(path, document.toUtf8());
    // Set as soon as the file is written, so it holds even if pruning or sharing throws below.
    m_lastExportPath = path;

    QFileInfoList files = exportFiles(folder);
    std::stable_sort(files.begin(), files.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    // The list is newest first and includes the file just written: with 12 exports, those at index
    // 10 and 11 are removed.
    for (qsizetype i = kKeptExports; i < files.size(); ++i) {
        if (!QFile::remove(files[i].absoluteFilePath()))
            fail(QStringLiteral("cannot delete"), files[i].absoluteFilePath());
    }

    // appVersion is a reference and a temporary behind it may be gone after this suspension, so it
    // is used only above.
    co_await ShareSheet::instance().shareFile(path, QStringLiteral("text/plain"), QStringLiteral("Miravet 测试日志：") + name);
    co_return name;
}

QString DiagnosticLogService::createRefreshId()
{
    // Ids are made from the current microsecond. Two runs started within one microsecond would
    // share an id (and so a report and a lock owner), so the time used never repeats.
    static std::int64_t last = 0;
    std::int64_t t = Clock::nowUtc().microsecondsSinceEpoch();
    // Also covers a clock set back: with last at 1000 and a reading of 990, the time used is 1001.
    if (t <= last)
        t = last + 1;
    last = t;
    return refreshIdFor(t);
}

QString DiagnosticLogService::refreshIdFor(std::int64_t microsecondsSinceEpoch)
{
    // Nothing here is random: the same time gives the same id, and the first half alone tells two
    // times apart. For t = 1073741829 (2^30 + 5), t >> 30 is 1, the XOR ends in 4 after masking,
    // and the id is "hra0hx-4". The unsigned cast keeps the shift and base36 defined on plain
    // bits.
    const auto u = static_cast<std::uint64_t>(microsecondsSinceEpoch);
    return base36(u) + u'-' + base36((u ^ (u >> 30)) & 0x3FFFFFFFu);
}

std::optional<RefreshDiagnosticContext> DiagnosticLogService::currentContext() const
{
    const RefreshContextPtr context = RefreshContextStack::current();
    // Hands out a copy, which stays valid after the run has ended.
    return context ? std::optional<RefreshDiagnosticContext>(*context) : std::nullopt;
}

std::optional<RefreshDiagnosticContext> DiagnosticLogService::latestContext() const
{
    if (auto context = currentContext())
        return context;
    return m_lastFinished;
}

std::optional<QString> DiagnosticLogService::currentRefreshId() const
{
    // Built on latestContext(), so after a run this still names that run, whereas currentOrigin()
    // falls back to foreground at once.
    const auto context = latestContext();
    return context ? std::optional<QString>(context->refreshId) : std::nullopt;
}

RefreshOrigin DiagnosticLogService::currentOrigin() const
{
    const RefreshContextPtr context = RefreshContextStack::current();
    return context ? context->origin : RefreshOrigin::foreground;
}

RefreshContextPtr DiagnosticLogService::beginRun(RefreshOrigin origin)
{
    auto context = std::make_shared<const RefreshDiagnosticContext>(
        RefreshDiagnosticContext{createRefreshId(), origin, Clock::now().toLocal()});
    // Puts the start line under the new id. The scope ends on return, so runRefresh opens its own
    // around the action.
    RefreshContextScope scope(context);
    record({.module = QStringLiteral("refresh"), .operation = QStringLiteral("start"),
            .message = QStringLiteral("完整刷新开始")});
    return context;
}

void DiagnosticLogService::finishRun(const RefreshContextPtr& context, std::exception_ptr failure) noexcept
{
    try {
        // runRefresh is back under the caller's context by now, so the run's own is set again for
        // the finish line. An exception from here is swallowed, leaving runRefresh free to pass on
        // the action's result or failure.
        RefreshContextScope scope(context);
        // Microseconds to whole milliseconds, the rest dropped: 1999 gives 1.
        const std::int64_t ms = (Clock::now() - context->startedAt).count() / 1000;
        if (!failure) {
            record({.module = QStringLiteral("refresh"), .operation = QStringLiteral("finish"),
                    .level = VelkaroLogLevel::info, .durationMs = ms, .message = QStringLiteral("完整刷新结束")});
        } else {
            record({.module = QStringLiteral("refresh"), .operation = QStringLiteral("finish"),
                    .level = VelkaroLogLevel::error, .durationMs = ms,
                    .error = DiagnosticError::fromException(failure), .message = QStringLiteral("完整刷新异常结束")});
        }
        m_lastFinished = *context;
    } catch (...) {
    }
}

void DiagnosticLogService::setFoldersForTesting(const QString& bufferFolder, const QString& documentsFolder)
{
    // Lines already queued belong to the folder in use so far, so they are written before the
    // switch.
    flush();
    m_bufferFolderOverride = bufferFolder;
    m_documentsOverride = documentsFolder;
}

void DiagnosticLogService::resetForTesting()
{
    // m_flushScheduled is left alone: a flush already posted will still run, and it serves lines
    // recorded after the reset. Files and folder overrides stay too.
    m_pending.clear();
    m_lines.clear();
    m_lastFinished.reset();
    m_lastExportPath.clear();
}
