/*
 * Ends the program; PlatformExit comes last because ShutDown must not return.
 */
#include "game/shutdown.h"

#include "graphics/svga.h"
#include "input/services.h"
#include "machine/platform.h"

void ShutDown() {
    StopGameServices();
    ReturnToTextMode();
    PlatformExit(0);
}
