#pragma once

#include <QUrl>

class QQmlEngine;

// What every QML engine of the program needs before it loads a screen: the Basic controls
// style (the Linux default would be Fusion), our QML module's types and its import path. The
// program and the screen tests go through the same steps.
namespace UiSetup {

void applyStyle();
void registerTypes();
void prepare(QQmlEngine& engine);
// The root app's QML file.
QUrl rootUrl();

}  // namespace UiSetup
