#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The program's one icon painter: line glyphs drawn with QPainter on a 24 × 24 grid, so they take
// any colour and look the same on every scene graph (the software one included). Names: the
// kit's "chevron_back", "chevron_forward", "checkmark", "check_circle_fill",
// "exclamation_circle", "refresh", "share", "xmark", "photo", "warning_triangle", "trash",
// "pencil", "copy", "info_circle", "ellipsis", and the app's "calendar", "checkmark_circle",
// "clock", "book", "gear", "doc_down" (drawn at weight 1.8 on the rail and the drop card),
// "doc_text", "arrow_right", the task sheets' "bell", "repeat", "arrow_up", "arrow_down" and
// "chevron_down", and the task detail page's "bell_fill", "hourglass", "flag", "tag",
// "location", "plus_circle" and "circle", the new-task page's "sparkles", "person",
// "list_bullet", "paperclip" and "square_arrow_up", and the to-do page's "search", "plus", "grid",
// "filter" and "xmark_circle", and the grade pages' "chart_bar", "square_split" and
// "square_split_fill", the calendar tab's "arrow_up_to_line", and the attachment picker's
// "folder". An unknown name draws nothing.
class KitIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Stroke width on the 24-unit grid.
    Q_PROPERTY(qreal weight READ weight WRITE setWeight NOTIFY weightChanged)

public:
    explicit KitIcon(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal weight() const { return m_weight; }
    void setWeight(qreal weight);

    Q_INVOKABLE static bool knows(const QString& name);
    static QStringList names();

    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void weightChanged();

private:
    QString m_name;
    QColor m_color = Qt::black;
    qreal m_weight = 2.0;
};
