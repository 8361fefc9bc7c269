// plimbo-board: the shared high-score board. See docs/board.md.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "board/options.h"
#include "board/run_board.h"
#include "board/start_check.h"
#include "board/static_files.h"

#ifndef PLIMBO_VERSION
#define PLIMBO_VERSION "unknown"
#endif

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    // Blocked before any thread starts, so every thread inherits the mask and
    // the signals only ever reach the sigwait below.
    sigset_t stop;
    // The signals are only held pending here; the set itself goes on to RunBoard, which needs it
    // to know what to wait for.
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Writing to a socket whose client has gone then fails with EPIPE instead of ending the whole
    // process.
    signal(SIGPIPE, SIG_IGN);

    // Defaults set before the arguments are parsed give way to an option; those filled in after it
    // apply only where a setting was left empty.
    BoardSettings s;
    s.board.verifier.program = DefaultBoardProgram();
#if defined(PLIMBO_SANITIZED)
    s.board.verifier.memoryBytes = 0;  // the sanitizers reserve terabytes of address space
#endif
    BoardCommand command = BoardCommand::Run;
    std::string error;
    if (!ParseBoardArguments({argv, static_cast<size_t>(argc)}, s, command, error)) {
        std::fprintf(stderr, "plimbo-board: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (command != BoardCommand::Run) {
        std::fputs(command == BoardCommand::Help ? BoardHelp().c_str()
                                                 : "plimbo-board " PLIMBO_VERSION "\n",
                   stdout);
        return 0;
    }
    if (s.database.empty())
        s.database = DefaultBoardDatabase();
    if (s.board.verifier.gameDir.empty())
        s.board.verifier.gameDir = DefaultBoardGameDir();
    // The version is asked of the very program that will play the recordings, so a program that
    // cannot be run stops the start here, before a scratch folder exists.
    s.board.acceptedVersion = ProgramVersion(s.board.verifier.program);
    if (s.board.acceptedVersion.empty()) {
        std::fprintf(stderr, "plimbo-board: cannot run %s --version (see --program)\n",
                     s.board.verifier.program.c_str());
        return 1;
    }
    s.board.webRoot = ResolveWebRoot(s.web);
    if (s.board.webRoot.empty())
        std::fprintf(stderr, "plimbo-board: no web page in %s; serving the board only\n",
                     s.web.c_str());
    const bool ownWorkDir = s.workDir.empty();
    if (ownWorkDir) {
        std::error_code ec;
        // mkdtemp writes the name it chose over the X's, so this string must be writable and
        // afterwards names the folder.
        std::string pattern = (fs::temp_directory_path(ec) / "plimbo-board-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("plimbo-board: a scratch folder");
            return 1;
        }
        s.workDir = pattern;
    }
    s.board.verifier.workDir = s.workDir;
    // A failed check gives status 1 rather than returning, so the scratch folder is still removed
    // below.
    const int status =
        CheckVerifierAtStart(s.board.verifier) ? RunBoard(s, stop, PLIMBO_VERSION) : 1;
    // A folder named with --work-dir belongs to the user and is left in place.
    if (ownWorkDir) {
        std::error_code ec;
        fs::remove_all(s.workDir, ec);
    }
    return status;
}
