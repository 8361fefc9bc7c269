// A stand-in for the game that serves a board's playbacks as the game
// does, forking each one confined from the running program; each child
// then runs the shell script its environment names (STAND_IN) with its
// arguments, so that the verifier's tests ask a forked playback what they
// ask a started one. What only the forked child itself holds (an exec
// would drop it) it says first: OPEN_FDS, the descriptors it has, and
// CAP_EFF, its effective capabilities.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/fork_server.h"

int main(int argc, char** argv) {
    if (const std::optional<int> served = ServeForksIfAsked(argc, argv))
        return *served;
    char* script = std::getenv("STAND_IN");
    if (script == nullptr)
        return 0;  // started as a program of its own (--version): nothing to play
    std::string fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] != '.' && std::stoi(e->d_name) != dirfd(d))
                fds += (fds.empty() ? "" : " ") + std::string(e->d_name);
        }
        closedir(d);
    }
    std::string caps;
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("CapEff:", 0) == 0)
                caps = line.substr(line.find_first_not_of(" \t", 7));
        }
    }
    setenv("OPEN_FDS", fds.c_str(), 1);
    setenv("CAP_EFF", caps.c_str(), 1);
    std::vector<char*> args = {const_cast<char*>("/bin/sh"), script};
    for (int k = 1; k < argc; ++k)
        args.push_back(argv[k]);
    args.push_back(nullptr);
    execv(args[0], args.data());
    return 127;
}
