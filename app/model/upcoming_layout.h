#pragma once

#include "model/upcoming_item.h"

#include <QList>

// How the upcoming face arranges its items: the head card, everything running now (the head
// included when it runs), the running items besides the head, and the rest.
struct UpcomingLayout {
    UpcomingItem top;
    QList<UpcomingItem> running;
    QList<UpcomingItem> otherRunning;
    QList<UpcomingItem> later;
};
