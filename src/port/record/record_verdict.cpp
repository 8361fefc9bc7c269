/*
 * Fingerprints what a played-back game was handed and turns the last completed game into one line
 * of JSON. VerdictGameStarting resets the global `current` and starts its hash; the wait, key and
 * focus calls add to that hash until a name entry or the game's completion stops it.
 * VerdictGameCompleted copies the result and the pending session token to `last`, and VerdictLine
 * prints from there. This state is plain globals without locks, so the calls have to come one at a
 * time in playback order. The SHA-256 underneath has two interchangeable block functions, picked
 * once at start-up.
 */
#include "port/record/record_verdict.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// SHA-256 (FIPS 180-4), fed as it goes: a day of waits need not be held.
// A playback feeds it a few bytes at every wait, so the bytes are gathered
// into blocks with one copy, and a block is compressed with the processor's
// SHA instructions where it has them (the same function, several times
// faster than the portable rounds below).
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n has to stay within 1 to 31, since a shift by 32 is undefined; the callers pass constants from
// 2 to 25.
uint32_t Rotate(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Folds one 64-byte block into state. The words are put together byte by byte, high byte first, so
// the result does not depend on the machine's byte order.
void CompressPortable(uint32_t state[8], const uint8_t block[64]) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t)
        w[t] = static_cast<uint32_t>(block[4 * t]) << 24 |
               static_cast<uint32_t>(block[4 * t + 1]) << 16 |
               static_cast<uint32_t>(block[4 * t + 2]) << 8 | block[4 * t + 3];
    // Each further word mixes four earlier ones. The sums are meant to wrap at 32 bits, which
    // uint32_t guarantees.
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = Rotate(w[t - 15], 7) ^ Rotate(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = Rotate(w[t - 2], 17) ^ Rotate(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t s1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + choose + kRound[t] + w[t];
        const uint32_t s0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        // The eight variables move down one place, so the order of these assignments matters: each
        // has to be read before it is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + s0 + majority;
    }
    // Adding the result to the state from before the block, instead of replacing it, chains the
    // blocks and keeps the rounds from being run backwards.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Set only where the compiler knows the target attribute used below; ChooseCompress tests it
// before it names the instruction version.
#define PLIMBO_SHA_INSTRUCTIONS 1

// Four rounds: two with each half of the message words plus constants.
__attribute__((target("sha,sse4.1"))) inline void FourRounds(__m128i& abef, __m128i& cdgh,
                                                             __m128i words, int t) {
    // Loads kRound[t] to kRound[t + 3], so t must be a multiple of 4 no greater than 60.
    __m128i m = _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + t)));
    // The instruction does two rounds and returns the new ABEF, while the old ABEF becomes the new
    // CDGH. After this call the two variables have therefore swapped roles, and the second call
    // below swaps them back.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
    // Brings the upper two words down, because the instruction reads only the lower two.
    m = _mm_shuffle_epi32(m, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, m);
}

__attribute__((target("sha,sse4.1"))) void CompressWithInstructions(uint32_t state[8],
                                                                    const uint8_t block[64]) {
    // Reverses the bytes within each 32-bit word: the message is big-endian, the processor
    // little-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The state as the instructions want it: ABEF and CDGH.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    dcba = _mm_shuffle_epi32(dcba, 0xB1);              // CDAB
    hgfe = _mm_shuffle_epi32(hgfe, 0x1B);              // EFGH
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);     // ABEF
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);  // CDGH
    // Kept for the final addition, as the rounds overwrite both halves.
    const __m128i abefStart = abef, cdghStart = cdgh;

    __m128i w[4];
    for (int k = 0; k < 4; ++k)
        w[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k)),
                                byteSwap);
    // w is a ring of the last sixteen message words, four to an entry. From t = 16 on, entry k
    // holds the oldest four and is replaced by the next four: t = 16 rewrites w[0], t = 20
    // rewrites w[1].
    for (int t = 0; t < 64; t += 4) {
        const int k = (t / 4) % 4;
        if (t >= 16) {
            // The next four words from the sixteen before them.
            __m128i next = _mm_sha256msg1_epu32(w[k], w[(k + 1) % 4]);
            // Supplies the words seven places back, which straddle two entries: for words 16 to 19
            // these are 9 to 12, taken from w[2] (8 to 11) and w[3] (12 to 15).
            next = _mm_add_epi32(next, _mm_alignr_epi8(w[(k + 3) % 4], w[(k + 2) % 4], 4));
            w[k] = _mm_sha256msg2_epu32(next, w[(k + 3) % 4]);
        }
        FourRounds(abef, cdgh, w[k], t);
    }
    abef = _mm_add_epi32(abef, abefStart);
    cdgh = _mm_add_epi32(cdgh, cdghStart);
    // Back to A..H.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Asks the processor for everything CompressWithInstructions uses: SHA, SSSE3 for the byte shuffle
// and alignment, SSE4.1 for the blend. A processor that lacks either CPUID leaf counts as having
// none.
bool HasShaInstructions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
        return false;
    // Has to be read before the next query, which overwrites b.
    const bool sha = (b & (1u << 29)) != 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return false;
    const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
    return sha && ssse3 && sse41;
}
#endif

using CompressFunction = void (*)(uint32_t*, const uint8_t*);

CompressFunction ChooseCompress() {
#ifdef PLIMBO_SHA_INSTRUCTIONS
    if (HasShaInstructions())
        return CompressWithInstructions;
#endif
    return CompressPortable;
}

// Must stay above `current`: globals of one file are initialised from top to bottom, and the
// Sha256 inside `current` copies this pointer when it is built.
const CompressFunction compress = ChooseCompress();

// Between calls used_ is below 64, since Add compresses a block the moment it is full. Finish pads
// through the same buffer and changes the state, so an object gives one digest and is then spent.
class Sha256 {
  public:
    Sha256() = default;
    explicit Sha256(CompressFunction with) : compress_(with) {}
    void Add(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        length_ += size;
        while (size > 0) {
            // Takes what still fits in the block. With used_ at 62, three bytes go in as two, a
            // compression, then one at the start of the next block.
            const size_t n = std::min(size, sizeof block_ - used_);
            std::memcpy(block_ + used_, p, n);
            used_ += n;
            p += n;
            size -= n;
            if (used_ == sizeof block_) {
                compress_(state_, block_);
                used_ = 0;
            }
        }
    }
    std::array<uint8_t, 32> Finish() {
        // Taken before the padding, because Add counts the padding bytes into length_ as well.
        const uint64_t bits = length_ * 8;
        const uint8_t one = 0x80;
        Add(&one, 1);
        const uint8_t zero = 0;
        // Leaves exactly eight bytes for the length. When used_ is already past 56 the zeros run
        // over into another block: after a 60-byte message and the 0x80, used_ is 61, so three
        // zeros complete that block and 56 more follow.
        while (used_ != 56)
            Add(&zero, 1);
        uint8_t tail[8];
        for (int k = 0; k < 8; ++k)
            tail[k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
        // These eight bytes fill the block to 64, so this Add also runs the last compression.
        Add(tail, 8);
        std::array<uint8_t, 32> out{};
        for (size_t k = 0; k < 32; ++k)
            out[k] = static_cast<uint8_t>(state_[k / 4] >> (24 - 8 * (k % 4)));
        return out;
    }

  private:
    CompressFunction compress_ = compress;
    uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block_[64] = {};
    size_t used_ = 0;
    uint64_t length_ = 0;
};

std::string Hex(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t k = 0; k < size; ++k) {
        out += kDigits[bytes[k] >> 4];
        out += kDigits[bytes[k] & 15];
    }
    return out;
}

// The game being played back, and the last one completed.
struct GameSoFar {
    // Stays true after the hashing stops at a name entry, so that the game can still be completed.
    bool started = false;
    bool hashing = false;  // until its name entry or its table
    uint64_t startReading = 0;
    Sha256 hash;
    std::string fingerprint;  // once the hashing stopped
    bool daily = false;
    uint32_t dailySeed = 0;
};

// A copy apart from `current`, so that starting another game does not lose it. Only a later
// completion replaces it.
struct Completed {
    bool have = false;
    GameSummary summary;
    std::string fingerprint;
    std::string session;
    uint64_t sessionSpan = 0;  // ns
    bool daily = false;
    uint32_t dailySeed = 0;
};

GameSoFar current;
Completed last;
// The last token recorded since the game before ended, and at which reading.
std::string session;
uint64_t sessionReading = 0;

// Seven bits to a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
// 0x02. Ten bytes are enough for 64 bits. Each number marks its own end, so neighbouring values
// cannot run together in the hash.
void AddVarint(uint64_t value) {
    uint8_t bytes[10];
    size_t n = 0;
    while (value >= 0x80) {
        bytes[n++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    bytes[n++] = static_cast<uint8_t>(value);
    current.hash.Add(bytes, n);
}

// May be called twice for one game, at the name entry and again at completion; the second call
// returns at once and leaves the fingerprint as it was.
void StopHashing() {
    if (!current.hashing)
        return;
    current.hashing = false;
    const std::array<uint8_t, 32> digest = current.hash.Finish();
    // Half of the digest: 16 bytes give 32 hex digits.
    current.fingerprint = Hex(digest.data(), 16);
}

// Names are letters as typed, but the file's own texts (the version) came
// from whoever wrote the file: escape everything that is not plain.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Without this, a byte from 0x80 up could be a negative char and would fail the range test
        // below.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Removes spaces at the end only; those in front or inside stay.
std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
    Sha256 h;
    h.Add(bytes.data(), bytes.size());
    const std::array<uint8_t, 32> digest = h.Finish();
    return Hex(digest.data(), digest.size());
}

std::string Sha256HexPortable(const std::string& bytes) {
    Sha256 h(CompressPortable);
    h.Add(bytes.data(), bytes.size());
    const std::array<uint8_t, 32> digest = h.Finish();
    return Hex(digest.data(), digest.size());
}

std::string VerdictModeWord(int16_t mode) {
    return mode == 1 ? "classic" : mode == 2 ? "one-screen" : "";
}

void VerdictGameStarting(uint64_t reading, uint32_t seed, bool daily, uint32_t dailySeed) {
    // Drops a game that was never completed, along with its half-fed hash. `last` is untouched, so
    // an abandoned game leaves the earlier completed one to be reported.
    current = GameSoFar{};
    current.started = true;
    current.hashing = true;
    current.startReading = reading;
    current.daily = daily;
    current.dailySeed = dailySeed;
    // 13 is the length without the closing zero byte. Changing this text, or the order and form of
    // what follows it, changes the fingerprint of every game.
    current.hash.Add("plimbo game 1", 13);
    AddVarint(seed);
    AddVarint(daily ? 1 : 0);
    AddVarint(dailySeed);
}

void VerdictWait(uint64_t reading) {
    if (!current.hashing)
        return;
    current.hash.Add("w", 1);
    // Unsigned, so reading must not lie before the game's start. A game started at 5,000,000,000
    // with a wait returning 5,016,000,000 adds "w" and 16,000,000.
    AddVarint(reading - current.startReading);
}

void VerdictKey(uint8_t scanCode, bool down, char typed) {
    if (!current.hashing)
        return;
    // Pressed or released goes into the top bit, which the mask keeps free: scan code 0x1C gives
    // 0x9C when pressed and 0x1C when released.
    const uint8_t bytes[3] = {'k', static_cast<uint8_t>((scanCode & 0x7F) | (down ? 0x80 : 0)),
                              static_cast<uint8_t>(typed)};
    current.hash.Add(bytes, sizeof bytes);
}

void VerdictFocus(uint64_t call) {
    if (!current.hashing)
        return;
    current.hash.Add("f", 1);
    AddVarint(call);
}

void VerdictNameEntry() {
    StopHashing();
}

// Held outside `current`, because a token may arrive before the game starts and the reset there
// would wipe it. A newer token replaces an older one.
void VerdictSession(const std::string& token, uint64_t reading) {
    session = token;
    sessionReading = reading;
}

// Counts once for each start: started is cleared at the end, so a repeated call, or one without a
// game, changes nothing.
void VerdictGameCompleted(const GameSummary& s, uint64_t reading) {
    if (!current.started)
        return;
    // Needed for a game without a name entry, whose hash is still running here.
    StopHashing();
    last.have = true;
    last.summary = s;
    last.fingerprint = current.fingerprint;
    last.session = session;
    // Time from the token to the completion; 0 without a token, as sessionReading means nothing
    // then.
    last.sessionSpan = session.empty() ? 0 : reading - sessionReading;
    last.daily = current.daily;
    last.dailySeed = current.dailySeed;
    // A token recorded from here on is for the games after this one.
    session.clear();
    sessionReading = 0;
    current.started = false;
}

// Writes "verified":true whatever the state is, so the caller decides when the line may be
// printed. Times are cut to whole milliseconds: 1,999,999 ns gives 1.
std::string VerdictLine(const RecordHeader& header, uint64_t spanNanos, uint64_t waits) {
    std::string line = "{\"verified\":true,\"version\":" + Quoted(header.programVersion) +
                       ",\"seed\":" + std::to_string(header.seed) +
                       ",\"start_time\":" + std::to_string(header.startTime) +
                       ",\"span_ms\":" + std::to_string(spanNanos / 1000000) +
                       ",\"waits\":" + std::to_string(waits);
    if (!last.have)
        return line + ",\"entered\":false,\"completed\":false}";
    const GameSummary& s = last.summary;
    // A place of 0 or below means no table entry; the name is then written empty and the place as
    // 0, whatever the summary holds.
    const bool entered = s.entryPlace > 0;
    line += std::string(",\"entered\":") + (entered ? "true" : "false") +
            ",\"completed\":true,\"mode\":" + Quoted(VerdictModeWord(s.mode)) +
            ",\"score\":" + std::to_string(s.score) +
            ",\"name\":" + Quoted(entered ? Trimmed(s.entryName) : std::string()) +
            ",\"place\":" + std::to_string(entered ? s.entryPlace : 0) +
            ",\"fingerprint\":" + Quoted(last.fingerprint) +
            ",\"session\":" + Quoted(last.session) +
            ",\"session_span_ms\":" + std::to_string(last.sessionSpan / 1000000);
    // Present only for a daily game, so a reader tells the two kinds apart by whether the key is
    // there.
    if (last.daily)
        line += ",\"daily_seed\":" + std::to_string(last.dailySeed);
    return line + "}";
}
