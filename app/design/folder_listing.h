#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <vector>

// One folder of the file picker's sheet, as it is on the disk: its folders first, then its
// files, each group by name (hidden entries, whose names begin with ".", left out; files of
// other types left out when the sheet asks for some), read from the directory's own entries so
// that nothing there is missed or misnamed. What cannot be picked is listed all the same, with
// why: a name that is not valid UTF-8, a file that may not be read, a link that leads nowhere
// or back to itself, something that is not a file. A folder that cannot be read says so
// (`trouble`) instead of looking empty.
class FolderListing : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The folder listed, as a local path.
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    // Lower-case extensions without the dot; empty for every file.
    Q_PROPERTY(QStringList extensions READ extensions WRITE setExtensions NOTIFY folderChanged)
    // Why the folder shows nothing: "没有权限打开这个文件夹", "这个文件夹已经不在了",
    // "打不开这个文件夹", "这个文件夹是空的" (also when only hidden entries or other types are
    // there: "这个文件夹里没有能选的文件"); "" when it shows entries.
    Q_PROPERTY(QString trouble READ trouble NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY folderChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        PathRole,
        IsDirRole,
        SizeTextRole,
        // Whether a click may open it (a folder) or mark it (a file).
        UsableRole,
        // Why it is not usable; "" when it is.
        NoteRole,
    };

    explicit FolderListing(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString folder() const { return m_folder; }
    QStringList extensions() const { return m_extensions; }
    void setExtensions(const QStringList& extensions);
    QString trouble() const { return m_trouble; }
    bool canGoUp() const;

    // Lists `path` (a local folder path).
    Q_INVOKABLE void open(const QString& path);
    Q_INVOKABLE void goUp();
    // The entry at `row` as a map: name, path, isDir, usable, note.
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void folderChanged();

private:
    struct Entry {
        QString name;
        QString path;
        bool isDir = false;
        qint64 size = 0;
        QString note;
    };
    void list();

    QString m_folder;
    QStringList m_extensions;
    QString m_trouble;
    std::vector<Entry> m_entries;
};
