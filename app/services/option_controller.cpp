/*
 * Stores the address of the caller's Option without owning it.
 */
#include "services/option_controller.h"

OptionController::OptionController(Option& option, QObject* parent) : QObject(parent), m_option(&option)
{
}
