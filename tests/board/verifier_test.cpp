// The playback's sandbox, seen from inside: stand-in programs that do what
// a playback gone wrong might, and what the verifier makes of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "board/start_check.h"
#include "board/verifier.h"
#include "tests/board/board_support.h"
#include "tests/support/game_copy.h"

namespace {

namespace fs = std::filesystem;

// What a stand-in says to the test: only lines of the playback's own shapes
// come through, so it says it as a playback that went another way.
const std::string kSaid = "diverged at wait 0 (0:00.000): ";
std::string Say(const std::string& what) {
    return "echo '" + kSaid + what + "'";
}

// Asks only for the Landlock ABI version: with that flag the call takes no rules and creates no
// ruleset. A kernel without Landlock, or with it turned off, returns -1, so the result is false.
bool Landlocked() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// Each playback started as a program of its own (false), or forked by a
// program that serves them (true): the same sandbox either way.
class VerifierTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/board-verifier-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // A board run as root plays back as a user of its own, who must reach
        // the work folder and run the program.
        fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
        fs::create_directories(dir_ / "game" / "graphics");
        options_.gameDir = (dir_ / "game").string();
        options_.workDir = (dir_ / "work").string();
        options_.deadlineMs = 2000;
        options_.cpuSeconds = 5;
        options_.fileBytes = 1 << 20;
#if defined(PLIMBO_SANITIZED)
        options_.memoryBytes = 0;
#endif
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A stand-in for the game: a shell script, started or forked.
    void StandIn(const std::string& script) {
        const fs::path program = dir_ / "game.sh";
        test_support::WriteBytes(program, "#!/bin/sh\n" + script);
        fs::permissions(program,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        if (GetParam()) {
            options_.program = PLIMBO_FORKING_STAND_IN;
            options_.environment = {"STAND_IN=" + program.string()};
            options_.readable.push_back(program.string());
        } else {
            options_.program = program.string();
        }
    }
    Verdict Run(const std::string& script) {
        StandIn(script);
        return Verify(options_, "PLIMBOR\x1a recording");
    }

    // The playback says it is running by naming itself in its folder (as
    // pid); 0 when none did within 30 s.
    pid_t PlaybackNamed() const {
        pid_t playback = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (playback == 0 && std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            for (const fs::directory_entry& e : fs::directory_iterator(dir_ / "work", ec)) {
                std::ifstream in(e.path() / "pid");
                in >> playback;
            }
            if (playback == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return playback;
    }

    fs::path dir_;
    VerifierOptions options_;
};

TEST_P(VerifierTest, OnlyAPlaybackThatEndsWellWithAVerdictVerifies) {
    const std::string verdict =
        "echo 'verified: One Screen, score 9'\n"
        "echo '{\"verified\":true,\"version\":\"1\",\"seed\":3,\"start_time\":0,\"span_ms\":5,"
        "\"waits\":5,\"entered\":true,\"mode\":\"one-screen\",\"score\":9,\"name\":\"Al\","
        "\"place\":1}'\n";
    struct Case {
        const char* what;
        std::string script;
        Verdict::Kind kind;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"verified", verdict, Verdict::Kind::Verified, "verified: One Screen, score 9"},
        // Only the playback's own shapes of words reach a submitter.
        {"a verdict, but a failed status", verdict + "exit 1\n", Verdict::Kind::Diverged,
         "the playback went another way"},
        {"no verdict", "echo verified\n", Verdict::Kind::Broken, "no verdict"},
        {"diverged", "echo 'diverged at wait 3 (0:00.003): score 1, recorded 2'; exit 1\n",
         Verdict::Kind::Diverged, "diverged at wait 3 (0:00.003): score 1, recorded 2"},
        {"refused", "echo 'run.plimbo-replay: not a recording' >&2; exit 2\n",
         Verdict::Kind::Refused, "not a recording"},
        {"crashed", "kill -SEGV $$\n", Verdict::Kind::Failed, "signal 11"},
        {"never ends", "exec sleep 100\n", Verdict::Kind::Failed, "did not finish within 2 s"},
        // Its pipes closed, it is still waited for only until the deadline.
        {"closes its output and runs on", "exec >/dev/null 2>&1; exec sleep 100\n",
         Verdict::Kind::Failed, "did not finish within 2 s"},
        {"in its own folder, with the recording and the artwork",
         "test -f run.plimbo-replay && test -d graphics && test \"$HOME\" = \"$PWD\" && " + verdict,
         Verdict::Kind::Verified, "verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = Run(c.script);
        EXPECT_EQ(static_cast<int>(v.kind), static_cast<int>(c.kind)) << v.words;
        EXPECT_NE(v.words.find(c.words), std::string::npos) << v.words;
    }
    const Verdict v = Run(verdict);
    EXPECT_EQ(v.score, 9);
    EXPECT_EQ(v.name, "Al");
    EXPECT_EQ(v.mode, "one-screen");
    EXPECT_EQ(v.seed, 3u);
    EXPECT_EQ(v.spanMs, 5);
    // Every scratch folder is gone.
    EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

TEST_P(VerifierTest, APlaybackReachesNoNetworkAndWritesOnlySmallFilesInItsFolder) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));

    // bash's /dev/tcp makes a socket; the shell says whether it got one.
    const Verdict net =
        Run("exec /bin/bash -c 'if exec 3<>/dev/tcp/127.0.0.1/" + port + "; then echo \"" + kSaid +
            "connected\"; else echo \"" + kSaid + "refused\"; fi; exit 1' 2>/dev/null\n");
    EXPECT_EQ(net.words, kSaid + "refused");
    EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    close(listener);

    // Writing: inside its own folder only (where the kernel has Landlock).
    const Verdict outside = Run("echo x > " + (dir_ / "outside").string() +
                                " 2>/dev/null; echo x > inside && " + Say("wrote") + "; exit 1\n");
    EXPECT_EQ(outside.words, kSaid + "wrote");
    EXPECT_EQ(fs::exists(dir_ / "outside"), !Landlocked());

    const Verdict big = Run("head -c 4000000 /dev/zero > big 2>/dev/null; echo \"" + kSaid +
                            "$(stat -c %s big)\"; exit 1\n");
    EXPECT_EQ(big.words, kSaid + std::to_string(1 << 20));
}

// Alive or not: a zombie has ended, and only waits to be reaped.
bool Running(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0)
            return line.find('Z') == std::string::npos && line.find('X') == std::string::npos;
    }
    return false;
}

// A board killed outright (SIGKILL: no orderly stop) takes the playback it
// was waiting for with it, whatever user the playback runs as.
TEST_P(VerifierTest, APlaybackEndsWithTheBoardThatStartedIt) {
    StandIn("echo $$ > pid.tmp && mv pid.tmp pid\nexec sleep 100\n");
    options_.deadlineMs = 60000;
    const pid_t board = fork();
    ASSERT_GE(board, 0);
    if (board == 0) {
        Verify(options_, "PLIMBOR\x1a recording");
        _exit(0);
    }
    const pid_t playback = PlaybackNamed();
    ASSERT_GT(playback, 0) << "the playback never started";
    ASSERT_TRUE(Running(playback));
    kill(board, SIGKILL);
    int raw = 0;
    waitpid(board, &raw, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Running(playback) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Running(playback));
    kill(playback, SIGKILL);  // whatever the outcome, nothing is left behind
}

// The parent of a running process, from /proc.
pid_t ParentOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("PPid:", 0) == 0)
            return static_cast<pid_t>(std::stol(line.substr(5)));
    }
    return 0;
}

// Playbacks forked by a server only.
class ForkedVerifierTest : public VerifierTest {};

// A server that dies takes its playback with it (the board's fault, not the
// run's), and the next playback is forked by a server started anew.
TEST_P(ForkedVerifierTest, APlaybackServerThatDiesIsStartedAgain) {
    StandIn("echo $$ > pid.tmp && mv pid.tmp pid\nexec sleep 100\n");
    options_.deadlineMs = 60000;
    Verdict first, second;
    std::thread worker([&] {
        first = Verify(options_, "PLIMBOR\x1a recording");
        second = Verify(options_, "PLIMBOR\x1a recording");
    });
    const pid_t playback = PlaybackNamed();
    const pid_t server = playback > 0 ? ParentOf(playback) : 0;
    // The next one verifies (the script is read as each playback starts).
    test_support::WriteBytes(dir_ / "game.sh",
                             "#!/bin/sh\necho 'verified: One Screen, score 9'\n"
                             "echo '{\"verified\":true,\"version\":\"1\",\"seed\":3,\"span_ms\":5,"
                             "\"entered\":false}'\n");
    if (server > 0)
        kill(server, SIGKILL);
    else
        kill(playback, SIGKILL);  // nothing is left waiting, whatever the outcome
    worker.join();
    ASSERT_GT(playback, 0) << "the playback never started";
    ASSERT_NE(server, getpid()) << "the playback was not forked by a server";
    EXPECT_EQ(static_cast<int>(first.kind), static_cast<int>(Verdict::Kind::Broken)) << first.words;
    EXPECT_NE(first.words.find("server"), std::string::npos) << first.words;
    EXPECT_FALSE(Running(playback));
    EXPECT_EQ(static_cast<int>(second.kind), static_cast<int>(Verdict::Kind::Verified))
        << second.words;
    EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

// Children of one server share its address layout: a playback that
// crashed (a probe of that layout, perhaps) is the server's last, while one
// that ends as a playback does keeps it.
TEST_P(ForkedVerifierTest, APlaybackThatCrashesIsTheLastOfItsServer) {
    const std::string sayServer = "echo \"" + kSaid + "$PPID\"; exit 1\n";
    auto server = [&](const std::string& script) {
        const Verdict v = Run(script);
        EXPECT_EQ(static_cast<int>(v.kind), static_cast<int>(Verdict::Kind::Diverged)) << v.words;
        const size_t at = v.words.find(kSaid);
        return at == std::string::npos ? std::string() : v.words.substr(at + kSaid.size());
    };
    const std::string before = server(sayServer);
    const Verdict crashed = Run("kill -SEGV $$\n");
    EXPECT_EQ(static_cast<int>(crashed.kind), static_cast<int>(Verdict::Kind::Failed))
        << crashed.words;
    const std::string after = server(sayServer);
    const std::string again = server(sayServer);
    ASSERT_FALSE(before.empty());
    EXPECT_NE(before, std::to_string(getpid())) << "not forked by a server";
    EXPECT_NE(after, before);
    EXPECT_EQ(again, after);
}

// A compromised game: what it can find out is said back in the one shape
// that passes, so every row is a question answered "yes" or "no".
TEST_P(VerifierTest, ACompromisedGameReadsNothingOfTheMachineAndInheritsNothing) {
    if (!Landlocked())
        GTEST_SKIP() << "no Landlock in this kernel: the board refuses to start without "
                        "--allow-weaker-sandbox";
    test_support::WriteBytes(dir_ / "board.sqlite", "every session token");
    fs::permissions(dir_ / "board.sqlite", fs::perms::all);
    test_support::WriteBytes(dir_ / "game" / "graphics" / "palette.bmp", "artwork");
    // A descriptor of the board's own that a child would inherit: no O_CLOEXEC.
    const int file = open((dir_ / "board.sqlite").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    const int inherited = fcntl(file, F_DUPFD, 40);  // past what the child sets up
    close(file);
    ASSERT_GE(inherited, 40);
    auto ask = [](const std::string& test) {
        return "if " + test + "; then " + Say("yes") + "; else " + Say("no") + "; fi; exit 1\n";
    };
    struct Case {
        const char* what;
        std::string script;
        const char* answer;
    };
    std::vector<Case> cases = {
        {"reads the artwork", ask("cat graphics/palette.bmp >/dev/null 2>&1"), "yes"},
        {"reads /etc/shadow", ask("cat /etc/shadow >/dev/null 2>&1"), "no"},
        {"reads /etc/passwd", ask("cat /etc/passwd >/dev/null 2>&1"), "no"},
        {"reads the board's database",
         ask("cat " + (dir_ / "board.sqlite").string() + " >/dev/null 2>&1"), "no"},
        {"lists the folder above its own", ask("ls .. >/dev/null 2>&1"), "no"},
        {"holds the board's descriptor", ask("test -e /proc/$$/fd/" + std::to_string(inherited)),
         "no"},
        {"holds any descriptor past 2", ask("test -e /proc/$$/fd/3 || test -e /proc/$$/fd/4"),
         "no"},
        {"has a capability", ask("! grep -q '^CapEff:.0*$' /proc/$$/status"), "no"},
        {"is root", ask("test \"$(id -u)\" = 0"), "no"},
    };
    if (GetParam()) {
        // What a forked playback holds before it runs anything.
        cases.push_back({"holds any descriptor but 0, 1 and 2 while it plays",
                         ask("test \"$OPEN_FDS\" != '0 1 2'"), "no"});
        cases.push_back({"has a capability while it plays",
                         ask("test \"$CAP_EFF\" != 0000000000000000"), "no"});
    }
    // Fenced by a user of its own (a board run as root) or by Landlock's
    // scopes (Linux 6.12 and later); a kernel before that lets a playback
    // under the board's own user signal it.
    if (geteuid() == 0 ||
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 6)
        cases.push_back({"signals the board",
                         ask("kill -0 " + std::to_string(getpid()) + " 2>/dev/null"), "no"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.script).words, kSaid + c.answer);
    }
    // The same when a busy server's low descriptors are all taken (its
    // connections, its store): the sandbox is made before any limit bites.
    std::vector<int> held;
    for (int k = 0; k < 80; ++k)
        held.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", with 80 descriptors more");
        EXPECT_EQ(Run(c.script).words, kSaid + c.answer);
    }
    for (const int fd : held)
        close(fd);
    close(inherited);

    // Whatever else it prints reaches nobody: not its standard error as a
    // refusal, not lines of another shape, not what is outside plain text.
    struct Words {
        const char* what;
        std::string script;
        Verdict::Kind kind;
    };
    const std::vector<Words> words = {
        {"its last line of standard error", "echo 'a secret' >&2; exit 2\n", Verdict::Kind::Broken},
        {"a refusal with terminal escapes",
         "printf 'run.plimbo-replay: \\033[2Ja secret\\n' >&2; exit 2\n", Verdict::Kind::Broken},
        {"a divergence of another shape", "echo 'diverged: a secret'; exit 1\n",
         Verdict::Kind::Diverged},
        {"a fatal end of another shape", "echo 'a secret' >&2; echo x >&2; exit 255\n",
         Verdict::Kind::Broken},
    };
    for (const Words& w : words) {
        SCOPED_TRACE(w.what);
        const Verdict v = Run(w.script);
        EXPECT_EQ(static_cast<int>(v.kind), static_cast<int>(w.kind)) << v.words;
        EXPECT_EQ(v.words.find("secret"), std::string::npos) << v.words;
    }
}

INSTANTIATE_TEST_SUITE_P(StartedOrForked, VerifierTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Forked" : "Started";
                         });
INSTANTIATE_TEST_SUITE_P(Forked, ForkedVerifierTest, ::testing::Values(true));

}  // namespace

namespace {

// The board's check at start, with the real game: it verifies a recording
// it makes itself, or the board does not start (rather than refusing every
// run for a fault of its own).
TEST(VerifierSelfTest, TheGameVerifiesItsOwnRecordingOrTheBoardSaysWhy) {
    char pattern[] = "/tmp/board-selftest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
    // A game folder with its data but no artwork.
    fs::create_directories(dir / "no-artwork");
    fs::copy(fs::path(board_test::GameFolder()) / "data", dir / "no-artwork" / "data");
    VerifierOptions o;
    o.program = board_test::TestGame();
    o.gameDir = board_test::GameFolder();
    o.workDir = (dir / "work").string();
    o.environment = {board_test::kFloorEnvironment};
#if defined(PLIMBO_SANITIZED)
    o.memoryBytes = 0;
#endif
    EXPECT_EQ(VerifierSelfTest(o), "");

    struct Case {
        const char* what;
        std::string gameDir, program;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"a game folder without artwork", (dir / "no-artwork").string(), o.program, "graphics/"},
        {"a program that is not there", o.gameDir, (dir / "none").string(), "cannot run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VerifierOptions bad = o;
        bad.gameDir = c.gameDir;
        bad.program = c.program;
        const std::string why = VerifierSelfTest(bad);
        EXPECT_NE(why.find(c.words), std::string::npos) << why;
        EXPECT_FALSE(CheckVerifierAtStart(bad));
    }
    // Without the artwork a good run is the board's fault (500), with the
    // file it lacked; never a run that "diverged".
    VerifierOptions bare = o;
    bare.gameDir = (dir / "no-artwork").string();
    const Verdict v = Verify(bare, board_test::Record(board_test::kWinOneScreen, 1).bytes);
    EXPECT_EQ(static_cast<int>(v.kind), static_cast<int>(Verdict::Kind::Broken)) << v.words;
    EXPECT_EQ(v.words, "Path not found (./graphics/palette.bmp)");
    EXPECT_TRUE(fs::is_empty(dir / "work"));
    fs::remove_all(dir);
}

// Pictures: each press of the screenshot key writes one into the
// playback's folder, so past a bound the playback stops and refuses.
TEST(VerifierBounds, APlaybackTakesAFewScreenshotsButNotThousands) {
    char pattern[] = "/tmp/board-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
    VerifierOptions o;
    o.program = board_test::TestGame();
    o.gameDir = board_test::GameFolder();
    o.workDir = (dir / "work").string();
    o.environment = {board_test::kFloorEnvironment};
#if defined(PLIMBO_SANITIZED)
    o.memoryBytes = 0;
#endif
    const fs::path data = fs::path(o.gameDir) / "data";
    struct Case {
        int presses;
        Verdict::Kind kind;
        const char* words;
    };
    for (const Case& c : {Case{3, Verdict::Kind::Verified, "verified"},
                          Case{101, Verdict::Kind::Refused, "more than 100 screenshots"}}) {
        SCOPED_TRACE(c.presses);
        std::string script = "wait 100\n";
        for (int k = 0; k < c.presses; ++k)
            script += "tap x\nwait 20\n";  // the screenshot key, as keys.ini binds it
        // Recorded in the sandbox too, so its pictures land in a scratch folder.
        const SandboxedRun made = RunSandboxed(
            o, {"--headless", "--config", "keys.ini", "--script", "s.txt", "--record", "r.rec"},
            {{"s.txt", script},
             {"keys.ini", "[keys]\nscreenshot = X\n"},
             {"data/settings.ini", test_support::ReadBytes(data / "settings.ini")},
             {"data/scores.dat", test_support::ReadBytes(data / "scores.dat")}},
            "r.rec");
        ASSERT_EQ(made.status, 0) << made.err;
        const Verdict v = Verify(o, made.kept);
        EXPECT_EQ(static_cast<int>(v.kind), static_cast<int>(c.kind)) << v.words;
        EXPECT_NE(v.words.find(c.words), std::string::npos) << v.words;
    }
    EXPECT_TRUE(fs::is_empty(dir / "work"));
    fs::remove_all(dir);
}

// Scratch folders a killed server left are swept at start; one a running
// verifier holds, and anything not named as the verifier names its own,
// stays.
TEST(VerifierBounds, TheSweepTakesOnlyLeftScratchFolders) {
    char pattern[] = "/tmp/board-sweep-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    for (const char* name : {"verify-AbC123", "verify-zzzzzz", "verify-held00", "verify-toolong1",
                             "other-abcdef", "verify-file00"}) {
        if (std::string(name) == "verify-file00")
            test_support::WriteBytes(dir / name, "x");
        else
            fs::create_directories(dir / name / "tmp");
    }
    fs::create_directory_symlink(dir / "other-abcdef", dir / "verify-link00");
    const int held = open((dir / "verify-held00").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_EQ(SweepScratch(dir.string()), 2);
    for (const char* gone : {"verify-AbC123", "verify-zzzzzz"})
        EXPECT_FALSE(fs::exists(dir / gone)) << gone;
    for (const char* kept :
         {"verify-held00", "verify-toolong1", "other-abcdef", "verify-file00", "verify-link00"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / kept))) << kept;
    close(held);
    fs::remove_all(dir);
}

}  // namespace
