#pragma once

#include "design/file_picker.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One request to the file chooser of the XDG desktop portal (org.freedesktop.portal.FileChooser
// on the session bus): OpenFile with the pick's title, number of files, types and start folder,
// modal to `parentWindow` ("x11:<id>", or "" where the window has no such name), then the
// request's Response. The files come back as the portal gives them, every one of them (gone or
// not); close() withdraws the request, which closes the desktop's dialog.
class PortalFileChooserCall : public QObject {
    Q_OBJECT

public:
    PortalFileChooserCall(FilePickRequest request, QString parentWindow, QString startFolder, QObject* parent = nullptr);
    ~PortalFileChooserCall() override;

    void start();
    // Withdraws the request while the desktop's dialog is open.
    void close();
    bool isOver() const { return m_over; }

    // Whether the session bus has the portal with its file chooser (a version above 0).
    static QCoro::Task<bool> offered();

signals:
    // The dialog closed: the chosen files' addresses (file: URLs), none when it was cancelled.
    void answered(QStringList addresses, bool cancelled);
    // The portal did not show a dialog, or ended the request itself.
    void failed();

private slots:
    void gotResponse(uint response, const QVariantMap& results);

private:
    void listenAt(const QString& handle);
    void finish();

    FilePickRequest m_request;
    QString m_parentWindow;
    QString m_startFolder;
    QString m_handle;
    bool m_over = false;
};
