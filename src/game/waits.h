// The game's waits for the player, and the snapshot they may save meanwhile.
#pragma once

// Saves the active page as "snapshot.bmp" in the working directory.
void SaveGameSnapshot();
// Until the start key is held and then let go.
void WaitForSpace();
// The same, saving a snapshot each time the snapshot key is let go
// meanwhile (the end screens).
void WaitForSpaceSavingSnapshots();
