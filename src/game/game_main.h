// The game's single flow of control: start-up, then the main loop for ever.
#pragma once

[[noreturn]] void GameMain();
