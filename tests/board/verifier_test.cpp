// The playback's sandbox, seen from inside: stand-in programs that do what
// a playback gone wrong might, and what the verifier makes of it.
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

#include "board/verifier.h"
#include "tests/support/game_copy.h"

namespace {

namespace fs = std::filesystem;

// Asks only for the Landlock ABI version: with that flag the call takes no rules and creates no
// ruleset. A kernel without Landlock, or with it turned off, returns -1, so the result is false.
bool Landlocked() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

class VerifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/board-verifier-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "game" / "graphics");
        // Only the game folder is created here. The work folder is just named, yet the first test
        // needs it to exist after its runs.
        options_.gameDir = (dir_ / "game").string();
        options_.workDir = (dir_ / "work").string();
        options_.deadlineMs = 2000;
        options_.cpuSeconds = 5;
        options_.fileBytes = 1 << 20;
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves terabytes of address space for its shadow memory, far beyond
        // an ordinary cap.
        options_.memoryBytes = 0;
#endif
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of the fixture.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A stand-in for the game: a shell script.
    Verdict Run(const std::string& script) {
        const fs::path program = dir_ / "game.sh";
        test_support::WriteBytes(program, "#!/bin/sh\n" + script);
        // A freshly written file has no execute permission, and the script is started as a program
        // through its #! line.
        fs::permissions(program, fs::perms::owner_all);
        options_.program = program.string();
        return Verify(options_, "PLIMBOR\x1a recording");
    }

    fs::path dir_;
    VerifierOptions options_;
};

TEST_F(VerifierTest, OnlyAPlaybackThatEndsWellWithAVerdictVerifies) {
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
    // The exit status outranks the output: the same verdict text followed by exit 1 must come back
    // as Diverged. In the endless case, exec makes the sleeper the very process that was started,
    // so no child shell remains, and the 2000 ms deadline shows up in the words as 2 s.
    const std::vector<Case> cases = {
        {"verified", verdict, Verdict::Kind::Verified, "verified: One Screen, score 9"},
        {"a verdict, but a failed status", verdict + "exit 1\n", Verdict::Kind::Diverged, "{"},
        {"no verdict", "echo verified\n", Verdict::Kind::Broken, "no verdict"},
        {"diverged", "echo 'diverged at wait 3 (0:00.003): score 1, recorded 2'; exit 1\n",
         Verdict::Kind::Diverged, "diverged at wait 3 (0:00.003): score 1, recorded 2"},
        {"refused", "echo 'run.plimbo-replay: not a recording' >&2; exit 2\n",
         Verdict::Kind::Refused, "not a recording"},
        {"crashed", "kill -SEGV $$\n", Verdict::Kind::Failed, "signal 11"},
        {"never ends", "exec sleep 100\n", Verdict::Kind::Failed, "did not finish within 2 s"},
        {"in its own folder, with the recording and the artwork",
         "test -f run.plimbo-replay && test -d graphics && test \"$HOME\" = \"$PWD\" && " + verdict,
         Verdict::Kind::Verified, "verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = Run(c.script);
        EXPECT_EQ(static_cast<int>(v.kind), static_cast<int>(c.kind)) << v.words;
        // A substring match, so the words may hold more than the case names.
        EXPECT_NE(v.words.find(c.words), std::string::npos) << v.words;
    }
    // The cases compare only kind and words, so one more run checks the fields read from the JSON
    // line.
    const Verdict v = Run(verdict);
    EXPECT_EQ(v.score, 9);
    EXPECT_EQ(v.name, "Al");
    EXPECT_EQ(v.mode, "one-screen");
    EXPECT_EQ(v.seed, 3u);
    EXPECT_EQ(v.spanMs, 5);
    // Every scratch folder is gone.
    EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

TEST_F(VerifierTest, APlaybackReachesNoNetworkAndWritesOnlySmallFilesInItsFolder) {
    // Non-blocking, so that the accept below returns at once when nobody has connected instead of
    // hanging the test.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // The port is still zero, which lets the kernel pick a free one; getsockname then reads back
    // which.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));

    // bash's /dev/tcp makes a socket; the shell says whether it got one.
    const Verdict net = Run("exec /bin/bash -c 'if exec 3<>/dev/tcp/127.0.0.1/" + port +
                            "; then echo connected; else echo refused; fi; exit 1' 2>/dev/null\n");
    EXPECT_EQ(net.words, "refused");
    // A connection that got through would be waiting in the backlog, so a failing accept confirms
    // from this side what the script printed.
    EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    close(listener);

    // Writing: inside its own folder only (where the kernel has Landlock).
    const Verdict outside = Run("echo x > " + (dir_ / "outside").string() +
                                " 2>/dev/null; echo x > inside && echo wrote; exit 1\n");
    // The script prints this only if the write in its own folder worked; the result of the outside
    // write does not affect it.
    EXPECT_EQ(outside.words, "wrote");
    // Without Landlock the ordinary file permissions let the outside write succeed, so the file is
    // then expected to exist.
    EXPECT_EQ(fs::exists(dir_ / "outside"), !Landlocked());

    // head asks for 4,000,000 bytes against a limit of 1,048,576. It runs as a child of the shell,
    // so the shell lives on to report the size even if the limit kills head.
    const Verdict big =
        Run("head -c 4000000 /dev/zero > big 2>/dev/null; echo $(stat -c %s big); exit 1\n");
    // The exact size shows that writing worked up to the limit and stopped there.
    EXPECT_EQ(big.words, std::to_string(1 << 20));
}

}  // namespace
