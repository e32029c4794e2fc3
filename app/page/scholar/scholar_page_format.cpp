/*
 * Formats semester names, numbers and the age of data into display text for QML, each result
 * depending on its arguments alone. Names are read by character position, so a length test comes
 * before any indexing; halfCaption and springFirst share hasSeasons for that.
 */
#include "scholar_page_format.h"

#include <QJSEngine>

#include <cmath>

ScholarPageFormat* ScholarPageFormat::create(QQmlEngine*, QJSEngine*)
{
    static ScholarPageFormat* format = new ScholarPageFormat();
    // QML must not delete this one static object, since later create calls return the same
    // pointer.
    QJSEngine::setObjectOwnership(format, QJSEngine::CppOwnership);
    return format;
}

QString ScholarPageFormat::semesterChip(const QString& name)
{
    if (name.size() < 11) {
        return name;
    }
    // For "2024-2025春夏", mid(2, 3) gives "24-" and mid(7, 4) gives "25春夏".
    return name.mid(2, 3) + name.mid(7, 4);
}

bool ScholarPageFormat::hasSeasons(const QString& name)
{
    return name.size() == 11 && name.at(4) == QLatin1Char('-');
}

QString ScholarPageFormat::halfCaption(const QString& name, bool second)
{
    if (!hasSeasons(name)) {
        return second ? QStringLiteral("下半学期课时") : QStringLiteral("上半学期课时");
    }
    return QString(name.at(second ? 10 : 9)) + QStringLiteral("学期课时");
}

bool ScholarPageFormat::springFirst(const QString& name)
{
    return hasSeasons(name) && name.at(9) == QChar(u'春');
}

QString ScholarPageFormat::decimal(double value)
{
    if (!std::isfinite(value)) {
        return QString::number(value);
    }
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads 0.3. Whole numbers come out
    // without a point, so 24 gets ".0" below, while exponent forms stay as they are.
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString ScholarPageFormat::figure(double value, int decimals, bool hide)
{
    QString text = QString::number(value, 'f', decimals);
    if (!hide) {
        return text;
    }
    // Dropping the point hides the magnitude too: 3.92 with two decimals becomes "***".
    text.remove(QLatin1Char('.'));
    for (QChar& c : text) {
        if (c.isDigit()) {
            c = QLatin1Char('*');
        }
    }
    return text;
}

QString ScholarPageFormat::freshnessText(double seconds)
{
    const double minutes = std::floor(seconds / 60.0);
    // Tested before the cast, so an infinite or huge age never reaches qint64.
    if (minutes > 10000000.0) {
        return QStringLiteral("获取数据时遇到问题");
    }
    return QStringLiteral("更新于 ") + QString::number(qint64(minutes)) + QStringLiteral(" 分钟前");
}

bool ScholarPageFormat::freshnessWarning(double seconds)
{
    return std::floor(seconds / 60.0) >= 5;
}
