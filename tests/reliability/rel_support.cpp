/*
 * Runs a program as a child process, gathering its stderr and exit state by polling, and prepares
 * the command lines and score files for such runs. Run fills a RunResult, whose Message later
 * picks the report out of the gathered text. ThrowOnFatal works on the calling process instead,
 * replacing the platform's finish handler.
 */
#include "tests/reliability/rel_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "machine/testing.h"

namespace fs = std::filesystem;

namespace rel {

std::string RunResult::Message() const {
    // strace's own notices come first when it runs the game.
    size_t start = 0;
    // For "strace: a\nDisk full\n" start moves from 0 to 10, leaving "Disk full". A notice without
    // a newline ends the loop and is returned itself.
    while (errors.compare(start, 8, "strace: ") == 0 &&
           errors.find('\n', start) != std::string::npos)
        start = errors.find('\n', start) + 1;
    return errors.substr(start, errors.find('\n', start) - start);
}

RunResult Run(const std::vector<std::string>& argv, const fs::path& dir, int timeoutSeconds,
              const std::vector<std::string>& extraEnv) {
    // stderr goes to a pipe, not a file, so that a file-size limit on the
    // child cannot stop its report.
    int errors[2];
    if (pipe(errors) != 0)
        std::abort();
    const pid_t child = fork();
    if (child < 0)
        std::abort();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(errors[1], 2);
        close(errors[0]);
        close(errors[1]);
        // putenv keeps the pointer, not a copy; the strings in extraEnv outlive the execvp that
        // needs them.
        for (const std::string& entry : extraEnv)
            putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const std::string& word : argv)
            args.push_back(const_cast<char*>(word.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(errors[1]);
    // A blocking read would hold up the loop while the child is silent, and the deadline would go
    // unchecked.
    fcntl(errors[0], F_SETFL, O_NONBLOCK);
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    auto drain = [&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(errors[0], buffer, sizeof buffer)) > 0)
            result.errors.append(buffer, static_cast<size_t>(n));
    };
    int raw = 0;
    for (;;) {
        // Emptied on each pass, or a child with much to report would block on a full pipe and not
        // exit.
        drain();
        const pid_t done = waitpid(child, &raw, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &raw, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Whatever a grandchild still holds open is not waited for.
    drain();
    close(errors[0]);
    if (WIFEXITED(raw))
        result.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        result.signal = WTERMSIG(raw);
    return result;
}

std::vector<std::string> GameCommand(const std::string& script, uint32_t seed) {
    return {PLIMBO_BINARY, "--headless", "--script", script, "--seed", std::to_string(seed)};
}

std::string ScoresText(const std::vector<std::pair<std::string, int32_t>>& entries) {
    std::string text;
    for (size_t k = 0; k < 20; ++k) {
        std::string name = k < entries.size() ? entries[k].first : "";
        // Widened to 64 bits so that negating the lowest int32_t cannot overflow.
        const int64_t score = k < entries.size() ? entries[k].second : 0;
        // Pads "Top" with five spaces and cuts longer names to eight characters.
        name.resize(8, ' ');
        text += name + "\r\n";
        text += (score < 0 ? "-" : " ") + std::to_string(score < 0 ? -score : score) + " \r\n";
    }
    return text;
}

namespace {
// Throwing keeps control from returning to the platform code that raised the report.
void Throw(int status, const std::string& message, const std::string&) {
    throw FatalReport(message, status);
}
}  // namespace

void ThrowOnFatal() {
    PlatformTestSetFinish(Throw);
}

}  // namespace rel
