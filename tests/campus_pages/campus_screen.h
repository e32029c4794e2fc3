#pragma once

#include <QImage>
#include <QQmlEngine>
#include <QQuickView>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQuickItem;

// One screen of the app's module in a window of its own, prepared as the program prepares its
// engine, for tests that drive it and look at it.
class CampusScreen {
public:
    CampusScreen();
    ~CampusScreen();

    // Loads "page/…/X.qml" with the given properties and shows it; the failure, or empty.
    QString load(const QString& relativePath, const QVariantMap& properties = {}, QSize size = {420, 760});
    QQuickItem* root() const;
    QQuickItem* find(const QString& objectName) const;
    // The page's state object (its property state_).
    QObject* state() const;
    // Runs what was posted so far and waits for a frame drawn after it (runPostedAndAFrame):
    // bindings, layouts and polishing are done. False when the window never drew one.
    bool settle();
    // Settles and grabs the window (a null image when it did not settle); saved under
    // <build>/screens/campus/ when a name is given.
    QImage grab(const QString& pngName = {});
    // Closes the window and destroys the page.
    void close();

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_view;
};

// Lets the event loop run until `done` answers true (at most the screen tests' long wait for a
// state, waitForState); gives `done()`.
bool pumpUntil(const std::function<bool()>& done);
// Runs what was posted so far and what that posts in turn (runPostedWork): the moment a check
// that something did not happen may look. False when the event loop never came round.
bool runPosted();

// What zbarimg reads from the picture: its exit code and its output (raw, trailing line break
// removed). Exit code -1 when it could not run.
struct ZbarResult {
    int exitCode = -1;
    QString text;
};
ZbarResult readQrCodes(const QImage& image);
