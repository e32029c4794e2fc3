#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

class SearchPageController;

// Put inside the search page: when the page is built it builds a new SearchPageController,
// registers it in the service locator by type in place of an earlier one, and runs its init
// hook. The page keeps its controller while it lives; the registration outlives the page until
// the next search page replaces it, and the last owner to let go ends the controller and its
// worker.
class SearchPageControllerAnchor : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(SearchPageController* controller READ controller NOTIFY controllerChanged)

public:
    explicit SearchPageControllerAnchor(QObject* parent = nullptr);
    ~SearchPageControllerAnchor() override;

    SearchPageController* controller() const { return m_controller.get(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllerChanged();

private:
    std::shared_ptr<SearchPageController> m_controller;
};
