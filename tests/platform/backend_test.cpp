// The seams around the back end: what the shared services hand a back end,
// and what a recorder of games sees and can feed at the one wait.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "machine/backend.h"
#include "machine/hooks.h"
#include "machine/platform.h"
#include "machine/testing.h"

namespace {

// Both are empty because the test compares only their addresses.
void QuitA() {}
void QuitB() {}

TEST(BackendTest, SettingAQuitHandlerReturnsTheOneItReplaces) {
    // Each set call returns the handler it replaces, so the chain reads before, QuitA, QuitB. The
    // last call puts back what was there at the start.
    const PlatformQuitHandler before = PlatformSetQuitHandler(QuitA);
    EXPECT_EQ(PlatformSetQuitHandler(QuitB), &QuitA);
    EXPECT_EQ(PlatformSetQuitHandler(before), &QuitB);
}

struct Seen {
    std::vector<bool> textInput;
    std::vector<std::string> saved;
    int audioOpens = 0;
    int audioCloses = 0;
};
// The lambdas below capture nothing, so they report through this file-level object, which the test
// empties before use.
Seen seen;

void NoKeys(uint8_t, bool) {}

TEST(BackendTest, TheServicesReachTheBackEndInUse) {
    seen = {};
    // Starting from a copy of the active back end keeps its other members and swaps just the four
    // hooks under test. The copy is a local passed by address, so it must be taken out of use
    // before the test returns.
    PlatformBackend b = ActiveBackend();
    b.textInput = [](bool on) { seen.textInput.push_back(on); };
    b.storageChanged = [](const std::string& path) { seen.saved.push_back(path); };
    b.openAudio = [](const PlatformAudioFormat&, PlatformAudioMix, void*) {
        ++seen.audioOpens;
        return true;
    };
    b.closeAudio = [] { ++seen.audioCloses; };
    SetActiveBackend(&b);

    // Setting a key handler switches text input off and clearing it switches it on again, hence
    // the expected {false, true}.
    PlatformSetKeyHandler(NoKeys);
    PlatformSetKeyHandler(nullptr);
    PlatformStorageChanged("data/scores.dat");
    auto mix = [](int16_t*, int, void*) {};
    EXPECT_TRUE(PlatformOpenAudio({}, mix, nullptr));
    // The refusal comes from the shared service, not the hook: the hook would return true, and
    // audioOpens stays at 1.
    EXPECT_FALSE(PlatformOpenAudio({}, mix, nullptr));  // already open
    PlatformCloseAudio();
    PlatformCloseAudio();  // closed already: the back end is not asked again
    SetActiveBackend(nullptr);

    EXPECT_EQ(seen.textInput, (std::vector<bool>{false, true}));
    EXPECT_EQ(seen.saved, std::vector<std::string>{"data/scores.dat"});
    EXPECT_EQ(seen.audioOpens, 1);
    EXPECT_EQ(seen.audioCloses, 1);
    // Without a sound device (headless, unit tests) there is no sound.
    EXPECT_FALSE(PlatformOpenAudio({}, mix, nullptr));
}

using Key = std::tuple<uint8_t, bool, char>;
struct Record {
    std::vector<Key> keys;
    std::vector<uint64_t> waits;
    std::vector<Key> handled;
};
Record record;

// A handler gets no typed character, so 0 fills the third place of Key.
void Handle(uint8_t code, bool down) {
    record.handled.emplace_back(code, down, 0);
}

TEST(BackendTest, ARecorderSeesEachWaitsReadingAndEachKeyAsThePollSeesIt) {
    record = {};
    PlatformInputTap tap;
    tap.waitEnded = [](uint64_t nanos) { record.waits.push_back(nanos); };
    tap.keySeen = [](uint8_t code, bool down, char typed) {
        record.keys.emplace_back(code, down, typed);
    };
    const PlatformKeyHandler old = PlatformSetKeyHandler(Handle);
    PlatformSetInputTap(&tap);
    PlatformPostKey(0x1E, true, 'a');
    PlatformWait();
    // The clock holds its reading between waits, so this equals the value waitEnded was given.
    const uint64_t first = PlatformNanos();
    PlatformPostKey(0x1E, false);
    PlatformWait();
    const uint64_t second = PlatformNanos();
    PlatformSetInputTap(nullptr);
    PlatformSetKeyHandler(old);

    EXPECT_EQ(record.keys, (std::vector<Key>{{0x1E, true, 'a'}, {0x1E, false, 0}}));
    EXPECT_EQ(record.waits, (std::vector<uint64_t>{first, second}));
    EXPECT_EQ(record.handled.size(), 2u);
}

TEST(BackendTest, AReplayGivesTheRecordedReadingsAndKeysInstead) {
    record = {};
    PlatformInputTap tap;
    // Keys passed to feed reach the key handler, and the returned value becomes the reading
    // PlatformNanos gives after the wait.
    tap.replayWait = [](void (*feed)(uint8_t, bool, char)) -> uint64_t {
        feed(0x39, true, ' ');
        return 123456789;
    };
    const PlatformKeyHandler old = PlatformSetKeyHandler(Handle);
    PlatformSetInputTap(&tap);
    PlatformPostKey(0x01, true);  // a live key: not part of the recording
    PlatformWait();
    const uint64_t reading = PlatformNanos();
    const uint64_t later = PlatformNanos();  // held until the next wait
    PlatformSetInputTap(nullptr);
    PlatformSetKeyHandler(old);

    EXPECT_EQ(reading, 123456789u);
    EXPECT_EQ(later, reading);
    // Only the fed 0x39 arrives, without the live 0x01. Its third field is 0, not the fed space,
    // because Handle records it.
    EXPECT_EQ(record.handled, (std::vector<Key>{{0x39, true, 0}}));
}

}  // namespace
