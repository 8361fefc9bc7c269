// One game from its first frame to its end.
#pragma once

void PlayLoop();
