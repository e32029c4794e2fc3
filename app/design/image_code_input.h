#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The one text of the captcha dialog, shared by every dialog of the process and cleared at each
// opening: a second dialog opened while one is showing clears the first one's field as well.
class ImageCodeInput : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    static ImageCodeInput* instance();
    static ImageCodeInput* create(class QQmlEngine*, class QJSEngine*);

    QString text() const { return m_text; }
    void setText(const QString& text);

signals:
    void textChanged();

private:
    explicit ImageCodeInput(QObject* parent = nullptr) : QObject(parent) {}
    QString m_text;
};
