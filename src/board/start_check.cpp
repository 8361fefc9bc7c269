#include "board/start_check.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kScript = "self-test.txt";
constexpr const char* kRecording = "self-test.plimbo-replay";

// A few seconds on the title menu, then the script's end quits: short, and
// it draws with the artwork and writes the game's files as any game does.
constexpr const char* kScriptText = "wait 100\ntap Down\nwait 100\ntap Up\nwait 100\n";

// The last lines a program printed, fit for the operator's terminal.
std::string Tail(const std::string& text) {
    std::string plain;
    for (const char c : text.substr(text.size() > 400 ? text.size() - 400 : 0))
        plain += c == '\n' ? ' ' : (c >= 0x20 && c < 0x7F ? c : '?');
    while (!plain.empty() && plain.back() == ' ')
        plain.pop_back();
    return plain;
}

}  // namespace

std::string VerifierSelfTest(const VerifierOptions& o) {
    // The game's starting files, as its own folder holds them.
    std::vector<std::pair<std::string, std::string>> files = {{kScript, kScriptText}};
    for (const char* name : {"data/settings.ini", "data/scores.dat"}) {
        std::ifstream in(fs::path(o.gameDir) / name, std::ios::binary);
        std::string bytes(64 * 1024, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (in.gcount() > 0)
            files.emplace_back(name, bytes.substr(0, static_cast<size_t>(in.gcount())));
    }
    const SandboxedRun made = RunSandboxed(
        o, {"--headless", "--script", kScript, "--record", kRecording}, files, kRecording);
    if (!made.started)
        return made.words;
    if (made.timedOut)
        return "a short scripted game did not end within " + std::to_string(o.deadlineMs / 1000) +
               " s";
    if (made.status != 0 || made.kept.empty())
        return "a short scripted game ended with status " + std::to_string(made.status) +
               (made.kept.empty() ? " and no recording" : "") +
               (made.err.empty() ? "" : ": " + Tail(made.err));
    const Verdict v = Verify(o, made.kept);
    if (v.kind != Verdict::Kind::Verified)
        return "its playback of the game's own recording: " + v.words;
    return "";
}

bool CheckVerifierAtStart(const VerifierOptions& o) {
    if (const int swept = SweepScratch(o.workDir); swept > 0)
        std::fprintf(stderr, "plimbo-board: removed %d scratch folders a stopped server left\n",
                     swept);
    if (!SandboxComplete()) {
        std::fprintf(stderr, "plimbo-board: the playback's sandbox is weaker here: %s\n",
                     SandboxReport().c_str());
        if (!o.allowWeakerSandbox) {
            std::fprintf(stderr,
                         "plimbo-board: not starting (--allow-weaker-sandbox starts anyway)\n");
            return false;
        }
    }
    const std::string why = VerifierSelfTest(o);
    // The workers start servers of their own; this thread verifies no more.
    StopPlaybackServer();
    if (!why.empty()) {
        std::fprintf(stderr,
                     "plimbo-board: %s does not verify a recording it makes itself (see "
                     "--program, --game-dir): %s\n",
                     o.program.c_str(), why.c_str());
        return false;
    }
    return true;
}
