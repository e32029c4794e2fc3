#pragma once

#include "mod/campus/campus_emergency_page.h"

#include <QtQml/qqmlregistration.h>

// The emergency numbers page's state for QML (CampusEmergencyScreen.qml owns one): the phone
// book of CampusEmergencyPage, dialling through the program's URL launcher.
class CampusEmergencyPageState : public CampusEmergencyPage {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit CampusEmergencyPageState(QObject* parent = nullptr);
};
