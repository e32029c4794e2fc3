#pragma once

#include <QCoroTask>
#include <QString>

// Where exported files are offered to the user (the platform's share sheet). The share plug-in
// installs its own implementation; until one is installed the default does nothing, and callers
// that export a file still write it and tell the user where it is.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // Offers one file; completes when the sheet is closed. May throw when the platform fails.
    virtual QCoro::Task<void> shareFile(const QString& path, const QString& mimeType, const QString& text) = 0;

    static ShareSheet& instance();
    // nullptr restores the default. The caller keeps ownership.
    static void install(ShareSheet* sheet);
};

// The default: no share sheet on this platform yet.
class NoShareSheet final : public ShareSheet {
public:
    QCoro::Task<void> shareFile(const QString& path, const QString& mimeType, const QString& text) override;
};
