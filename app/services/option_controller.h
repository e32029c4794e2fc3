#pragma once

#include <QObject>
#include <QString>

class Option;

// The settings controller: the one place where the academic options are changed. The settings
// page constructs it and registers it in the service locator under the tag "optionController"
// only (a lookup without the tag finds nothing), for the life of the process:
//
//   Locator::put(std::make_unique<OptionController>(option), OptionController::locatorTag);
//
// It holds the settings record `Option` (the one registered as "option"). The student record
// reads the course-code mapping through it whenever it groups grades; see
// Scholar::courseCodeMapping(). No GUI types here: the core reads it and its tests run without
// a display.
class OptionController : public QObject {
    Q_OBJECT

public:
    static inline const QString locatorTag = QStringLiteral("optionController");

    // `option` must outlive the controller (the shared record lives as long as the process).
    explicit OptionController(Option& option, QObject* parent = nullptr);

    Option& option() const { return *m_option; }

private:
    Option* m_option;
};
