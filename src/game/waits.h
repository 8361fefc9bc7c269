// The game's waits for the player, and the snapshot they may save meanwhile.
#pragma once

// Saves the active page as "snapshot.bmp" in the working directory.
void SaveGameSnapshot();
// Until the start key is held and then let go.
void WaitForSpace();
// The same, saving a snapshot each time the snapshot key is let go
// meanwhile (the end screens).
void WaitForSpaceSavingSnapshots();

// While one exists the game watches nothing but keys, so a window or a
// real-clock run sleeps until one comes instead of waking at every tick.
class WatchingKeysOnly {
  public:
    WatchingKeysOnly();
    ~WatchingKeysOnly();
    WatchingKeysOnly(const WatchingKeysOnly&) = delete;
    WatchingKeysOnly& operator=(const WatchingKeysOnly&) = delete;

  private:
    bool was_;
};

// While one exists the game waits for the start key, and after a while
// without a key press a hint over the picture says so.
class WaitingForStart {
  public:
    WaitingForStart();
    ~WaitingForStart();
    WaitingForStart(const WaitingForStart&) = delete;
    WaitingForStart& operator=(const WaitingForStart&) = delete;
};

// Play stands still: the timer service's counts and clock stop and "Paused"
// shows over the picture until the pause key is pressed and let go again
// (or the back key is pressed, which the play loop then sees). Called with
// the pause key held, or after the window lost the focus.
void PauseUntilResumed();
