// Program entry over the back ends a program was linked with: the command
// line, the game folder, then the first back end that accepts the options.
#include <cstdio>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/backend.h"
#include "machine/platform.h"
#include "machine/signals.h"
#include "port/board_client/board.h"
#include "port/entry.h"
#include "port/game_dir.h"
#include "port/overlay/options_screen.h"
#include "port/port.h"
#include "port/record/record_session.h"
#include "port/record/replay_list.h"
#include "port/settings/config.h"
#include "port/settings/option_paths.h"
#include "port/settings/options.h"
#include "sandbox/fork_server.h"

#ifndef PLIMBO_VERSION
#define PLIMBO_VERSION "unknown"
#endif

int PlatformRunWith(int argc, char** argv, void (*gameMain)(),
                    const PlatformBackend* const* backends, int count) {
    // A board's playback server forks here, before anything of the game
    // has run: each child goes on as a fresh program with its job's command
    // line, the loader and the libraries' start already paid.
    if (const std::optional<int> served = ServeForksIfAsked(argc, argv))
        return *served;
    // Before anything here may start a thread, so that every thread inherits
    // the mask and the quit signals reach only the thread that takes them.
    QuitOnSignals();
    const char* program = argc > 0 ? argv[0] : "plimbo";
    PlatformOptions& options = MutableOptions();
    std::string error;
    switch (ParseOptions(argc, argv, options, error)) {
        case OptionsResult::Help:
            std::fputs(Usage(program).c_str(), stdout);
            return 0;
        case OptionsResult::Version:
            std::printf("plimbo %s\n", PLIMBO_VERSION);
            return 0;
        case OptionsResult::Error:
            std::fprintf(stderr, "%s: %s\n%s", program, error.c_str(), Usage(program).c_str());
            return 2;
        case OptionsResult::Run:
            break;
    }
    ResolvePathOptions(options);
    // The player's settings, under what the command line asked for. A
    // scripted run reads none unless told to, so it plays the same anywhere.
    const std::string path = !options.configPath.empty() ? options.configPath
                             : options.headless          ? std::string()
                                                         : ConfigPath();
    {
        PortConfig fileConfig;
        std::vector<std::string> warnings;
        LoadConfig(path, fileConfig, warnings);
        for (const std::string& w : warnings)
            std::fprintf(stderr, "%s: %s\n", program, w.c_str());
        // A player who started the game from a menu never sees the terminal.
        if (!warnings.empty())
            PortShowStartMessage(WarningOnScreen(warnings.front(), path));
        PortInstallMachineHooks();
        PortStart(fileConfig, path, options);
    }
    if (!options.submitPath.empty()) {
        const BoardClient* client = InstalledBoardClient();
        if (client == nullptr || client->submitFile == nullptr) {
            std::fprintf(stderr, "%s: this build cannot send to a board\n", program);
            return 2;
        }
        if (BoardUrl().empty()) {
            std::fprintf(stderr, "%s: no board: give --board URL or set board in %s\n", program,
                         path.empty() ? "the settings" : path.c_str());
            return 2;
        }
        // No game answers a quit request here: Ctrl+C ends the sending.
        EndOnSignals();
        return client->submitFile(BoardUrl(), options.submitPath);
    }
    // Before any back end starts: the game opens its files by relative
    // names from the first moment, and nothing needs undoing yet.
    bool newPlayer = false;
    if (!EnterGameDir(options.gameDir, newPlayer, error))
        PlatformFatal("Cannot set up the game folder", error, 255);
    // How to jump is shown until the folder keeps a score of the player's.
    PortSetNewPlayer(newPlayer || KeepsNoScores("."));
    if (options.listReplays) {
        std::error_code ec;
        return ListKeptRecordings(std::filesystem::absolute("replays", ec).string(), stdout);
    }
    InstallOptionsScreen();
    if (BoardInUse() && InstalledBoardClient()->start != nullptr)
        InstalledBoardClient()->start(BoardUrl());
    for (int i = 0; i < count; ++i) {
        const PlatformBackend* backend = backends[i];
        if (backend->accepts == nullptr || backend->accepts(options)) {
            SetActiveBackend(backend);
            if (const int status = StartRecordedGame(*backend); status != 0)
                return status;
            return backend->run(gameMain);
        }
    }
    std::fprintf(stderr, "%s: no back end for these options\n", program);
    return 2;
}
