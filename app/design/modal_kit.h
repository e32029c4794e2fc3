#pragma once

#include "design/brisel_menu_item.h"
#include "design/brisel_panel_action.h"
#include "design/brisel_sheet_option.h"
#include "design/modal_request.h"

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QQuickItem;

// The modal kit: every choice, notice and action list of the program goes through it. Sheets,
// panels and the bottom-sheet menu are modal popups over the root navigator (they slide up
// from the bottom over a dimmed backdrop, and a tap on the backdrop closes them with no
// answer); the anchored menu is a layer over the whole window at the last right click.
//
// C++ calls the free functions below and awaits them; QML calls the ModalKit singleton, whose
// functions return a ModalRequest to pass a callback to:
//
//   ModalKit.showBriselSheet([{label: "5 分钟", value: 5}, …], "提醒", {current: 5})
//           .then(value => …)
//   ModalKit.showBriselPanel("标题", [{note: "…"}, {label: "状态", value: "正常", state: true}],
//           {subtitle: "…", secondaryActions: [{label: "复制", action: () => …}],
//            primaryLabel: "好", onPrimary: () => ModalKit.closeTop()})
//   ModalKit.showBriselMenu([{label: "删除", icon: "trash", destructive: true, onTap: () => …}],
//           {title: "…", message: "…"}).then(item => …)
//
// Every call answers once: with the choice, or with null when the modal was closed without one
// (backdrop, "取消", "关闭", the root navigator closing the pages under it). When the root
// navigator does not exist yet, nothing is shown and the answer is null at once.
class ModalKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)

public:
    static ModalKit* instance();
    static ModalKit* create(class QQmlEngine*, class QJSEngine*);

    // The menu card's top-left corner for a right click at `click` in a window of `window`:
    // x clamped to [8, max(8, W - 216)], y to [8, max(8, H - ((n + h) × 36 + 20) - 8)], where
    // h is 1 when the menu has a header.
    static QPointF anchoredMenuPosition(QPointF click, QSizeF window, int itemCount, bool hasHeader);

    // The remembered right click, in window coordinates: written by the context-menu region,
    // read (and cleared) by the next menu.
    Q_INVOKABLE void rememberRightClick(qreal x, qreal y);
    Q_INVOKABLE void clearRightClick();
    Q_INVOKABLE bool hasRememberedRightClick() const;
    std::optional<QPointF> takeRightClick();

    // Body rows of an info panel, for C++ callers (QML passes the same maps).
    static QVariantMap panelNote(const QString& text);
    static QVariantMap infoRow(const QString& label, const QString& value, std::optional<bool> state = {});

    // --- QML entry points (see the class comment) ---
    Q_INVOKABLE ModalRequest* showBriselSheet(const QJSValue& options, const QString& title,
                                              const QJSValue& named = QJSValue());
    Q_INVOKABLE ModalRequest* showBriselPanel(const QString& title, const QJSValue& body,
                                              const QJSValue& named = QJSValue());
    Q_INVOKABLE ModalRequest* showBriselMenu(const QJSValue& items, const QJSValue& named = QJSValue());
    Q_INVOKABLE ModalRequest* showImagePreview(const QString& displayName, const QString& filePath);

    // Closes the topmost sheet, panel or bottom-sheet menu as its backdrop would (no answer);
    // false when none is open. The anchored menu is not a route and is left alone.
    Q_INVOKABLE bool closeTop();
    // The topmost open modal (popup or anchored layer), or null. For screen tests.
    Q_INVOKABLE QObject* topModal() const;
    int openCount() const { return int(m_open.size()); }

    // --- Building blocks of the free functions ---
    struct SheetRows {
        QVariantList rows;    // {label, detail, color, selected} per option, for the popup
        QVariantList values;  // the answer of each row
    };
    ModalRequest* openSheet(const SheetRows& rows, const QString& title, const QString& subtitle);

    struct PanelSpec {
        QString title;
        QString subtitle;
        QVariantList body;
        QStringList secondaryLabels;
        std::function<void(int)> onSecondary;
        std::optional<QString> primaryLabel;
        std::function<void()> onPrimary;
    };
    ModalRequest* openPanel(const PanelSpec& spec);

    struct MenuSpec {
        QVariantList rows;                         // {label, icon, destructive}
        QVariantList answers;                      // what the call answers for each row
        std::vector<std::function<void()>> actions;  // run after the menu closed
        QString title;
        QString message;
    };
    ModalRequest* openMenu(const MenuSpec& spec);

    ModalRequest* openImagePreview(const QString& displayName, const QString& filePath);

    // Creates the popup of design/<qmlFile> over the root navigator with `properties` and its
    // request, and opens it. `route` popups close with the pages under them. The request is
    // already answered with null when there is no root navigator or the popup cannot be made.
    ModalRequest* openPopup(const QString& qmlFile, const QVariantMap& properties, bool route,
                            ModalRequest::Transform transform = {}, QPointer<QObject>* created = nullptr);

signals:
    void openCountChanged();

private:
    explicit ModalKit(QObject* parent = nullptr);
    void navigatorDepthChanged();
    ModalRequest* newRequest(QQuickItem* stack);

    struct Open {
        QPointer<QObject> popup;
        int depth = 0;
        bool route = true;
    };
    QList<Open> m_open;
    std::optional<QPointF> m_rightClick;
};

// --- C++ entry points: each resolves when the user chooses or the modal is dismissed ---

// The option sheet: answers with the chosen option's value, or an invalid QVariant when closed
// without a choice. Rows whose value equals `current` carry the check mark.
QCoro::Task<QVariant> showBriselSheet(QList<BriselSheetOption> options, QString title, QVariant current = {},
                                      QString subtitle = {});

struct BriselPanelOptions {
    QString subtitle;
    QList<BriselPanelAction> secondaryActions;
    std::optional<QString> primaryLabel;
    std::function<void()> onPrimary;
};
// The info panel; resolves when it closes. `body` holds QML components and the maps of
// ModalKit::panelNote / ModalKit::infoRow.
QCoro::Task<> showBriselPanel(QString title, QVariantList body, BriselPanelOptions options = {});

// The pop-up menu, anchored at the remembered right click or else as a bottom sheet. Tapping a
// row closes the menu, runs the item's action and then answers with the item
// (QVariant::fromValue<BriselMenuItem>); any dismissal answers with an invalid QVariant.
QCoro::Task<QVariant> showBriselMenu(QList<BriselMenuItem> items, QString title = {}, QString message = {});

// The full-screen preview of an image file; resolves when the page is closed.
QCoro::Task<> showImagePreview(QString displayName, QString filePath);
