#pragma once

#include "http/kvuServices/github_service.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class HttpClient;

// The state of the credits page "关于" (CreditsPage.qml, which owns one): the contributor handles
// fetched from the code-hosting service once per opening, or the built-in handles when that
// fails, with the loading flag until they are there. Closing the page closes the client; a
// fetch that ends after that changes nothing.
class CreditsPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QStringList contributors READ contributors NOTIFY changed)
    // The contributors two to a row: a list of lists of one or two handles.
    Q_PROPERTY(QVariantList contributorRows READ contributorRows NOTIFY changed)
    Q_PROPERTY(QStringList designers READ designers CONSTANT)
    Q_PROPERTY(QString editionMaintainer READ editionMaintainer CONSTANT)
    Q_PROPERTY(QString sourceAddress READ sourceAddress CONSTANT)

public:
    explicit CreditsPageState(QObject* parent = nullptr);
    ~CreditsPageState() override;

    bool loading() const { return m_loading; }
    QStringList contributors() const { return m_contributors; }
    QVariantList contributorRows() const { return _buildContributorRows(m_contributors); }
    QStringList designers() const;
    QString editionMaintainer() const;
    QString sourceAddress() const;

    // Starts the fetch (once).
    Q_INVOKABLE void start();
    Q_INVOKABLE void close();

    QCoro::Task<void> _loadContributors();
    // The names in order, two to a row; an odd last name has a row of its own.
    static QVariantList _buildContributorRows(const QStringList& names);

    // Lets the settings page's "关于" row push the page.
    static void installHook();

signals:
    void changed();

private:
    static QCoro::Task<void> load(QPointer<CreditsPageState> self);

    bool m_loading = true;
    bool m_started = false;
    bool m_closed = false;
    QStringList m_contributors;
    GitHubService m_service;
    std::shared_ptr<HttpClient> m_client;
};
