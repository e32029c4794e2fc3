#include "utils/holder.h"
