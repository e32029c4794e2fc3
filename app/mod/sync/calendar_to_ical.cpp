/*
 * Turns periods into the text of one iCalendar file, and passes the export to disk and its dialog
 * on to functions installed at run time. generateIcalFromScholar picks the periods; generateIcal
 * puts the calendar header, zone block and closing line around them and has _generateVEvent append
 * an event for each one it keeps. The text helpers append to the caller's string, so a file grows
 * in one buffer. The exporter and the dialog sit in two separate slots, and a setter must fill its
 * slot before the matching call has any effect.
 */
#include "mod/sync/calendar_to_ical.h"

#include "model/calendar_location_mapper.h"
#include "model/period.h"
#include "model/scholar.h"
#include "model/semester.h"
#include "utils/clock.h"
#include "utils/date_time.h"
#include "utils/time_helper.h"

#include <QCryptographicHash>

#include <memory>

namespace {

// The TZID here must stay the same as the one _generateVEvent writes on DTSTART and DTEND, or the
// events would name an undefined zone. Both offsets are +0800, so no clock change applies.
const QString kZoneBlock = QStringLiteral(
    "BEGIN:VTIMEZONE\n"
    "TZID:Asia/Shanghai\n"
    "BEGIN:STANDARD\n"
    "DTSTART:16010101T000000\n"
    "TZOFFSETFROM:+0800\n"
    "TZOFFSETTO:+0800\n"
    "END:STANDARD\n"
    "END:VTIMEZONE\n");

// About what one event takes, so the text grows once.
constexpr qsizetype kEventReserve = 640;

// Fills the digits from the right, so 305 at width 4 becomes 0305. The buffer holds four
// characters, so width must not exceed 4; a longer value loses its leading digits.
void appendPadded(QString& out, int value, int width)
{
    QChar digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = QChar(u'0' + value % 10);
        value /= 10;
    }
    out.append(digits, width);
}

void appendFields(QString& out, QDate date, QTime time)
{
    appendPadded(out, date.year(), 4);
    appendPadded(out, date.month(), 2);
    appendPadded(out, date.day(), 2);
    out.append(u'T');
    appendPadded(out, time.hour(), 2);
    appendPadded(out, time.minute(), 2);
    appendPadded(out, time.second(), 2);
}

// Goes over the raw text once, so the backslashes it adds are not escaped again. Text that is
// already escaped must not be passed in.
void appendEscaped(QString& out, const QString& text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'\\': out.append(QLatin1String("\\\\")); break;
        case u',': out.append(QLatin1String("\\,")); break;
        case u';': out.append(QLatin1String("\\;")); break;
        case u'\r':
            // A CR and LF pair counts as one break, so the LF is skipped; a lone CR gives a break
            // too. The bounds test covers a CR at the very end.
            if (i + 1 < n && text[i + 1] == u'\n') {
                ++i;
            }
            out.append(QLatin1String("\\n"));
            break;
        case u'\n': out.append(QLatin1String("\\n")); break;
        default: out.append(c);
        }
    }
}

}  // namespace

QString CalendarToIcal::_escapeText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    appendEscaped(out, text);
    return out;
}

// Writes neither a zone nor a Z, so the result means nothing without the zone the caller has in
// mind. The 15 characters are eight date digits, the T and six time digits.
QString CalendarToIcal::_toISOString(const DateTime& time)
{
    QString out;
    out.reserve(15);
    appendFields(out, time.date(), time.time());
    return out;
}

// The end time is not hashed: a class that only ends later keeps its UID, while a new start, text
// or mapped location gives another one.
QString CalendarToIcal::_generateHash(const QString& description, const QString& summary,
                                      const QString& location, const DateTime& start)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(description.toUtf8());
    hash.addData(summary.toUtf8());
    hash.addData(location.toUtf8());
    hash.addData(_toISOString(start).toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

void CalendarToIcal::_generateVEvent(QString& out, const Period& period)
{
    // Read once, so that the three stamps of an event agree even when the second changes
    // meanwhile.
    const DateTime now = Clock::nowUtc();
    QString stamp;
    stamp.reserve(16);
    appendFields(stamp, now.date(), now.time());
    stamp.append(u'Z');
    // Mapped once for both the LOCATION line and the UID, so a change in the mapper also changes
    // the UIDs of the events it touches.
    const QString location = CalendarLocationMapper::mapForCalendar(period.location);

    out.append(QLatin1String("BEGIN:VEVENT\nCLASS:PUBLIC\nCREATED:"));
    out.append(stamp);
    out.append(u'\n');
    if (!period.description.isEmpty()) {
        out.append(QLatin1String("DESCRIPTION:"));
        appendEscaped(out, period.description);
        out.append(u'\n');
    }
    out.append(QLatin1String("DTSTAMP:"));
    out.append(stamp);
    out.append(QLatin1String("\nDTSTART;TZID=Asia/Shanghai:"));
    // The fields are written without conversion, so the period's times must already be Shanghai
    // wall-clock times.
    appendFields(out, period.startTime.date(), period.startTime.time());
    out.append(QLatin1String("\nDTEND;TZID=Asia/Shanghai:"));
    appendFields(out, period.endTime.date(), period.endTime.time());
    out.append(QLatin1String("\nLAST-MODIFIED:"));
    out.append(stamp);
    out.append(u'\n');
    if (!location.isEmpty()) {
        out.append(QLatin1String("LOCATION:"));
        appendEscaped(out, location);
        out.append(u'\n');
    }
    out.append(QLatin1String("SEQUENCE:0\nSUMMARY;LANGUAGE=zh-cn:"));
    appendEscaped(out, period.summary);
    out.append(QLatin1String("\nTRANSP:OPAQUE\nUID:"));
    // Takes the unescaped texts, so a change to the escaping leaves the UIDs alone.
    out.append(_generateHash(period.description, period.summary, location, period.startTime));
    // A UTF-16 view, because the alarm text has characters outside Latin-1. A class at 08:00 rings
    // at 07:45.
    out.append(QStringView(u"\nBEGIN:VALARM\nTRIGGER:-PT15M\nACTION:DISPLAY\nDESCRIPTION:提醒\nEND:VALARM\nEND:VEVENT\n"));
}

bool CalendarToIcal::_isUndatedExam(const Period& period)
{
    // Both tests must hold: a period of another type is written even if it starts on a
    // placeholder.
    return period.type == PeriodType::test && TimeHelper::isPlaceholder(period.startTime);
}

QString CalendarToIcal::generateIcal(const QString& calendarName, const QList<Period>& periods, int* undatedExams)
{
    int undated = 0;
    QString out;
    // Only a size hint: three periods reserve 512 + 3 * 640 = 2432 characters, and longer text
    // still fits.
    out.reserve(512 + periods.size() * kEventReserve);
    out.append(QLatin1String("BEGIN:VCALENDAR\nX-WR-CALNAME:"));
    appendEscaped(out, calendarName);
    out.append(QLatin1String("\nX-APPLE-CALENDAR-COLOR:#2BBFF0\n"
                             "PRODID:-//Miravet//Course Calendar 1.0//CN\n"
                             "VERSION:2.0\n"
                             "METHOD:PUBLISH\n"));
    out.append(kZoneBlock);
    for (const Period& period : periods) {
        if (_isUndatedExam(period)) {
            ++undated;
            continue;
        }
        _generateVEvent(out, period);
    }
    out.append(QLatin1String("END:VCALENDAR\n"));
    // Overwrites the caller's number, with 0 when nothing was left out, and does not add to it.
    if (undatedExams) {
        *undatedExams = undated;
    }
    return out;
}

QString CalendarToIcal::generateIcalFromScholar(const QString& calendarName, const Scholar& scholar,
                                                bool includeAllSemesters,
                                                const std::optional<QString>& semesterName, int* undatedExams)
{
    if (includeAllSemesters) {
        return generateIcal(calendarName, scholar.periods(), undatedExams);
    }
    const auto fromSemester = [&calendarName, undatedExams](const Semester& semester) {
        // The local pointer keeps the list alive while generateIcal reads it. A null list gives a
        // valid calendar without events.
        const std::shared_ptr<const QList<Period>> periods = semester.periods();
        return generateIcal(calendarName, periods ? *periods : QList<Period>(), undatedExams);
    };
    // A name that matches no semester does not fail; it falls through to the current semester
    // below.
    if (semesterName) {
        for (const Semester& semester : scholar.semesters) {
            if (semester.name == *semesterName) {
                return fromSemester(semester);
            }
        }
    }
    // The semester in the list, so that the periods it builds stay with it.
    const int index = scholar.thisSemesterIndex();
    // A negative index means the current semester is not in the list, so thisSemester() supplies
    // it instead.
    if (index >= 0) {
        return fromSemester(scholar.semesters[index]);
    }
    return fromSemester(scholar.thisSemester());
}

QStringList CalendarToIcal::getAvailableSemesters(const Scholar& scholar)
{
    QStringList names;
    names.reserve(scholar.semesters.size());
    for (const Semester& semester : scholar.semesters) {
        names.append(semester.name);
    }
    return names;
}

namespace {

// Returns a reference to a static built on first use, so the setter and the readers share one slot
// whatever the order of start-up.
CalendarToIcal::Exporter& exporter()
{
    static CalendarToIcal::Exporter fn;
    return fn;
}

CalendarToIcal::ExportDialog& exportDialog()
{
    static CalendarToIcal::ExportDialog fn;
    return fn;
}

}  // namespace

// The scholar is taken by reference and used across the pause, so the caller must keep it alive
// until the task completes.
QCoro::Task<std::optional<IcsFileExport>> CalendarToIcal::exportIcsToDisk(const Scholar& scholar)
{
    // A copy: the installed function may be replaced while the export runs.
    const Exporter fn = exporter();
    // Calling an empty std::function would throw, hence the early return.
    if (!fn) {
        co_return std::nullopt;
    }
    std::optional<IcsFileExport> written = co_await fn(scholar);
    co_return written;
}

void CalendarToIcal::showExportDialog(const Scholar& scholar)
{
    // Calls a copy, so the dialog may replace the installed function while it runs. With none
    // installed, nothing happens.
    if (const ExportDialog fn = exportDialog()) {
        fn(scholar);
    }
}

void CalendarToIcal::setExporter(Exporter fn)
{
    exporter() = std::move(fn);
}

void CalendarToIcal::setExportDialog(ExportDialog fn)
{
    exportDialog() = std::move(fn);
}

bool CalendarToIcal::hasExporter()
{
    return bool(exporter());
}

bool CalendarToIcal::hasExportDialog()
{
    return bool(exportDialog());
}
