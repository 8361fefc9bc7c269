// The orderly end of the program: the game's services stopped, the text
// screen back, exit status 0. In a file of its own so that every screen can
// end the program without depending on the menu that leads to it.
#pragma once

[[noreturn]] void ShutDown();
