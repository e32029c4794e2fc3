#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>
#include <QVariant>

// One choice of an option sheet: what the row shows and the value the sheet answers with.
// The value may be of any type QVariant holds; rows compare it with the sheet's current value
// by QVariant equality.
struct BriselSheetOption {
    QString label;
    QString detail;      // second line; none when empty
    QColor labelColor;   // invalid: the label colour
    QVariant value;
};
Q_DECLARE_METATYPE(BriselSheetOption)
