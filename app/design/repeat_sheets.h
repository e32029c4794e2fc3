#pragma once

#include "mod/task/repeat_setting.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The custom repeat sheet's state for CustomRepeatSheetPopup.qml: the draft the sheet edits and
// its two pickers (the unit through the option sheet, the end date through the date sheet). It
// lives while the sheet is open; a picker that answers after the sheet has gone is ignored.
class CustomRepeatSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the custom repeat sheet")
    // The label of the rule as it stands ("每 2 周重复").
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(int interval READ interval NOTIFY changed)
    Q_PROPERTY(QString unitText READ unitText NOTIFY changed)
    Q_PROPERTY(int maxInterval READ maxInterval NOTIFY changed)
    Q_PROPERTY(int wheelStart READ wheelStart NOTIFY changed)
    Q_PROPERTY(bool endless READ endless WRITE setEndless NOTIFY changed)
    Q_PROPERTY(QString endsDateText READ endsDateText NOTIFY changed)

public:
    explicit CustomRepeatSheetState(const CustomRepeatDraft& draft, QObject* parent = nullptr);

    QString label() const { return m_draft.setting().label(); }
    int interval() const { return int(m_draft.interval); }
    QString unitText() const { return repeatUnitText(m_draft.unit); }
    int maxInterval() const { return repeatUnitMaxInterval(m_draft.unit); }
    int wheelStart() const { return m_draft.wheelStart(); }
    bool endless() const { return m_draft.endless; }
    void setEndless(bool endless);
    QString endsDateText() const { return m_draft.endsDateText(); }

    // The wheel's number under the selection.
    Q_INVOKABLE void setInterval(int interval);
    // RepeatUnit index (天 0, 周 1, 月 2, 年 3).
    Q_INVOKABLE void setUnit(int unit);
    void setEndsDate(const DateTime& date);
    // "重复单位" with 天, 周, 月, 年 and the current one marked.
    Q_INVOKABLE void pickUnit();
    // The date sheet without wheels at the end date (now for one before 2000).
    Q_INVOKABLE void pickEndsDate();

    const CustomRepeatDraft& draft() const { return m_draft; }
    RepeatSetting setting() const { return m_draft.setting(); }

signals:
    void changed();

private:
    CustomRepeatDraft m_draft;
};

// The repeat sheet over the root navigator, its rows marked for `current`, the rule of a task on
// `taskDay` (repeatProposalDay: none for a task without a day). Completes with the chosen rule,
// or none when dismissed. "自定义重复" opens the custom sheet over it; a rule chosen there closes
// this sheet with it, while cancelling there leaves this sheet open.
QCoro::Task<std::optional<RepeatSetting>> showRepeatSheet(RepeatSetting current,
                                                          std::optional<DateTime> taskDay = std::nullopt);
// The custom repeat sheet alone, starting from `current` (of a task on `taskDay`): completes with
// the edited rule on "确定", none on "取消" or dismissal.
QCoro::Task<std::optional<RepeatSetting>> showCustomRepeatSheet(RepeatSetting current,
                                                                std::optional<DateTime> taskDay = std::nullopt);
