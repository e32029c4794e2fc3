/*
 * Holds the captcha text in one process-wide object that QML and C++ share; create() keeps it in
 * C++ ownership so that an engine does not delete it.
 */
#include "design/image_code_input.h"

#include <QJSEngine>
#include <QQmlEngine>

ImageCodeInput* ImageCodeInput::instance()
{
    static ImageCodeInput* input = new ImageCodeInput;
    return input;
}

ImageCodeInput* ImageCodeInput::create(QQmlEngine*, QJSEngine*)
{
    ImageCodeInput* input = instance();
    QJSEngine::setObjectOwnership(input, QJSEngine::CppOwnership);
    return input;
}

void ImageCodeInput::setText(const QString& text)
{
    // Setting the same text again emits nothing, which also ends a two-way binding's round trip.
    if (text == m_text) {
        return;
    }
    m_text = text;
    emit textChanged();
}
