#pragma once

// The kind of a calendar period. The positions are part of the stored format.
enum class PeriodType { classes = 0, test = 1, user = 2, virtual_ = 3, flow = 4 };
