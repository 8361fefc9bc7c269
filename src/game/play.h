// One game from its first frame to its end.
#pragma once

#include <cstdint>

// Runs one game: waits for Space, then plays until the goal, the time limit or
// Esc. On return levelCompleted is 1 only if the goal was reached.
void PlayLoop();

// Tests: draw a frame on every pass instead of only when the picture changes,
// to show that what is on display is the same either way.
void SetDrawEveryPass(bool every);

// What the play loop has done since the program started, for --stats.
struct PlayCounters {
    uint64_t passes = 0;
    uint64_t physicsSteps = 0;
    uint64_t animationTicks = 0;
    uint64_t gravityTicks = 0;
    uint64_t timeUnits = 0;
    uint64_t framesDrawn = 0;
    // Time spent in the loop after Space, so that the rates above can be
    // told over the time of play rather than over the whole run.
    uint64_t playMilliseconds = 0;
};

extern PlayCounters playCounters;
