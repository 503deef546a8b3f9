/*
 * Stops the build where the wide unit is not two bytes.
 */
#include "qo/vok/Types.h"

static_assert(sizeof(qo::vok::WChar) == 2, "wide unit must be 16 bits");
