#pragma once

#include "utils/date_time.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

class QQuickItem;

// The state of the AI settings page (AiSettingsPage.qml, which owns it). Every setting lives in
// AiConfig: the page reads it from there, changes it only through AiConfig's setters, and shows
// each change when AiConfig's revision moves. Only the two fields' texts, the last test's
// outcome and the refresh's status belong to the page, and they are gone when it closes.
//
// The test and the refresh each run once at a time on the page; a run that ends after the page
// closed changes nothing on screen (what it stored in AiConfig stays).
class AiSettingsPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY changed)
    Q_PROPERTY(QString switchSubtitle READ switchSubtitle NOTIFY changed)
    Q_PROPERTY(QString maskedKey READ maskedKey NOTIFY changed)
    Q_PROPERTY(bool autoSubtasks READ autoSubtasks NOTIFY changed)
    Q_PROPERTY(QString autoSubtasksSubtitle READ autoSubtasksSubtitle NOTIFY changed)
    Q_PROPERTY(bool manualModel READ manualModel NOTIFY changed)
    Q_PROPERTY(QString modelFooter READ modelFooter NOTIFY changed)
    Q_PROPERTY(QString currentModelSubtitle READ currentModelSubtitle NOTIFY changed)
    // One map per model row: {"id", "title", "subtitle", "checked"}.
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY changed)
    Q_PROPERTY(QString refreshSubtitle READ refreshSubtitle NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(QString testSubtitle READ testSubtitle NOTIFY changed)
    Q_PROPERTY(bool hasTestResult READ hasTestResult NOTIFY changed)
    Q_PROPERTY(bool testSuccess READ testSuccess NOTIFY changed)
    // The key field: empty when the page opens; the stored key never goes into it.
    Q_PROPERTY(QString keyText READ keyText WRITE setKeyText NOTIFY keyTextChanged)
    // The base-address field.
    Q_PROPERTY(QString baseUrlText READ baseUrlText WRITE setBaseUrlText NOTIFY baseUrlTextChanged)
    Q_PROPERTY(QString officialBaseUrl READ officialBaseUrl CONSTANT)
    Q_PROPERTY(QString keyPlaceholder READ keyPlaceholder CONSTANT)
    Q_PROPERTY(QString keyFooter READ keyFooter CONSTANT)

public:
    // The service's key prefix and the page where keys are made.
    static constexpr const char* kKeyPrefix = "sk-";
    static constexpr const char* kKeyConsole = "platform.deepseek.com/api_keys";

    explicit AiSettingsPageState(QObject* parent = nullptr);
    ~AiSettingsPageState() override;

    // Pushes the page on the root navigator; the page item, or null without a navigator.
    static QQuickItem* open();

    int revision() const { return m_revision; }
    bool enabled() const;
    bool hasKey() const;
    QString switchSubtitle() const;
    QString maskedKey() const;
    bool autoSubtasks() const;
    QString autoSubtasksSubtitle() const;
    bool manualModel() const;
    QString modelFooter() const;
    QString currentModelSubtitle() const;
    QVariantList modelRows() const;
    QString refreshSubtitle() const;
    bool refreshing() const { return m_refreshing; }
    bool testing() const { return m_testing; }
    QString testSubtitle() const;
    bool hasTestResult() const { return m_testResult.has_value(); }
    bool testSuccess() const { return m_testSuccess; }
    QString keyText() const { return m_keyText; }
    void setKeyText(const QString& text);
    QString baseUrlText() const { return m_baseUrlText; }
    void setBaseUrlText(const QString& text);
    static QString officialBaseUrl();
    static QString keyPlaceholder();
    // The key section's help: where keys are made, what they look like, where the key is kept.
    static QString keyFooter();

    // The page has appeared: loads the settings, then refreshes the model list when a key is
    // stored and the list is more than a week old.
    Q_INVOKABLE void start();
    // The page is going: later results are dropped.
    Q_INVOKABLE void stop();
    bool isShown() const { return m_shown; }

    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void setAutoSubtasks(bool on);
    // "自动选择（推荐）".
    Q_INVOKABLE void chooseAutoModel();
    // A model row.
    Q_INVOKABLE void chooseModel(const QString& id);
    // Enter in the base-address field: stores the field's text.
    Q_INVOKABLE void submitBaseUrl();
    // "保存接口地址": stores the field's text and shows the stored address again.
    Q_INVOKABLE void saveBaseUrl();
    Q_INVOKABLE void saveKey();
    Q_INVOKABLE void confirmClear();
    Q_INVOKABLE void refreshModels();
    Q_INVOKABLE void test();

    // "2026-03-05 08:07", or "未知" without a time.
    static QString formatTime(const std::optional<DateTime>& time);

    // The actions as the invokables start them, to be awaited.
    static QCoro::Task<void> _saveKey(QPointer<AiSettingsPageState> self);
    static QCoro::Task<void> _confirmClear(QPointer<AiSettingsPageState> self);
    static QCoro::Task<void> _refreshModels(QPointer<AiSettingsPageState> self);
    static QCoro::Task<void> _test(QPointer<AiSettingsPageState> self);

signals:
    void changed();
    void keyTextChanged();
    void baseUrlTextChanged();

private:
    static QCoro::Task<void> opening(QPointer<AiSettingsPageState> self);
    void rebuild();
    // The stored address, or the official one when none is stored.
    static QString shownBaseUrl();
    void clearTestResult();

    bool m_shown = false;
    int m_revision = 0;
    bool m_refreshing = false;
    bool m_testing = false;
    std::optional<QString> m_refreshStatus;
    std::optional<QString> m_testResult;
    bool m_testSuccess = false;
    QString m_keyText;
    QString m_baseUrlText;
    // The address the field was filled with at opening, to refill it after a late load when the
    // user has not typed in it.
    QString m_openingBaseUrl;
};
