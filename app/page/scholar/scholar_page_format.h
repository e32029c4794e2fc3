#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The texts and colours of the academic home screen, as plain functions of their inputs.
//
// Semester names normally read "2024-2025秋冬" (eleven characters; characters 9 and 10 are the
// two half-terms' seasons). Names of another form ("未刷新" before the first refresh, or
// whatever a server sends) are never indexed past their end: the chip shows the whole name, the
// half-term captions read "上半学期课时" and "下半学期课时", and the colours are the autumn-winter
// ones (any name whose character 9 is not "春").
class ScholarPageFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static ScholarPageFormat* create(class QQmlEngine*, class QJSEngine*);

    // "24-25春夏" for "2024-2025春夏"; a name shorter than 11 characters whole.
    Q_INVOKABLE static QString semesterChip(const QString& name);
    // Whether the name has the eleven-character form with its two seasons.
    static bool hasSeasons(const QString& name);
    // "秋学期课时" / "冬学期课时"; "上半学期课时" / "下半学期课时" without seasons.
    Q_INVOKABLE static QString halfCaption(const QString& name, bool second);
    // Whether the name's first half-term is spring (春).
    Q_INVOKABLE static bool springFirst(const QString& name);
    // The shortest decimal form that keeps a point: 24.0, 23.5, 0.25.
    Q_INVOKABLE static QString decimal(double value);
    // A figure with `decimals` places; masked ("." dropped, each digit a "*") when `hide`.
    Q_INVOKABLE static QString figure(double value, int decimals, bool hide);
    // "更新于 N 分钟前" (N whole minutes) up to 10 000 000 minutes, else "获取数据时遇到问题".
    Q_INVOKABLE static QString freshnessText(double seconds);
    // The exclamation mark from 5 whole minutes on.
    Q_INVOKABLE static bool freshnessWarning(double seconds);

private:
    explicit ScholarPageFormat(QObject* parent = nullptr) : QObject(parent) {}
};
