// The back ends' header beside the headers it repeats declarations of: a
// declaration that drifts from its own header's (another return type, a
// parameter changed) fails to compile here or to link in a back end.
#include "backends/services.h"

#include "machine/atomic_file.h"
#include "machine/clock.h"
#include "machine/exit.h"
#include "machine/keys.h"
#include "machine/signals.h"
#include "machine/video_internal.h"
#include "machine/wait.h"
#include "port/hot_keys.h"
#include "port/overlay/over_picture.h"
#include "port/port.h"
#include "port/settings/in_force.h"
