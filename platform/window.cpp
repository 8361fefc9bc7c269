#include "platform/internal.h"
#include "platform/platform.h"
int WindowRun(void (*gameMain)()) {
    SetDisplayAbsent("no window yet");
    gameMain();
    PlatformExit(0);
}
