#pragma once

#include <QList>
#include <QString>

#include <optional>

// A failure text handed from the web clients to the academic model: no value means success.
// Its forms (plain, degraded, with detail lines) are built and read by the functions of
// http/kvuServices/exceptions.h.
using FailureText = std::optional<QString>;

// What a spider's login returns: slot 0 is the single sign-on, the other slots are the
// sub-sites in the spider's own order.
using LoginResult = QList<FailureText>;
