#include "port/record/record_verdict.h"

#include <array>
#include <cstdio>

namespace {

// SHA-256 (FIPS 180-4), fed as it goes: a day of waits need not be held.
class Sha256 {
  public:
    void Add(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        length_ += size;
        for (size_t i = 0; i < size; ++i) {
            block_[used_++] = p[i];
            if (used_ == 64) {
                Compress();
                used_ = 0;
            }
        }
    }
    std::array<uint8_t, 32> Finish() {
        const uint64_t bits = length_ * 8;
        const uint8_t one = 0x80;
        Add(&one, 1);
        const uint8_t zero = 0;
        while (used_ != 56)
            Add(&zero, 1);
        uint8_t tail[8];
        for (int k = 0; k < 8; ++k)
            tail[k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
        Add(tail, 8);
        std::array<uint8_t, 32> out{};
        for (size_t k = 0; k < 32; ++k)
            out[k] = static_cast<uint8_t>(state_[k / 4] >> (24 - 8 * (k % 4)));
        return out;
    }

  private:
    static uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    void Compress() {
        static constexpr uint32_t kRound[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
            0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
            0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
            0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
            0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
            0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
            0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
            0xc67178f2};
        uint32_t w[64];
        for (int t = 0; t < 16; ++t)
            w[t] = static_cast<uint32_t>(block_[4 * t]) << 24 |
                   static_cast<uint32_t>(block_[4 * t + 1]) << 16 |
                   static_cast<uint32_t>(block_[4 * t + 2]) << 8 | block_[4 * t + 3];
        for (int t = 16; t < 64; ++t) {
            const uint32_t s0 = Rotate(w[t - 15], 7) ^ Rotate(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const uint32_t s1 = Rotate(w[t - 2], 17) ^ Rotate(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t v[8];
        for (int k = 0; k < 8; ++k)
            v[k] = state_[k];
        for (int t = 0; t < 64; ++t) {
            const uint32_t s1 = Rotate(v[4], 6) ^ Rotate(v[4], 11) ^ Rotate(v[4], 25);
            const uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const uint32_t t1 = v[7] + s1 + choose + kRound[t] + w[t];
            const uint32_t s0 = Rotate(v[0], 2) ^ Rotate(v[0], 13) ^ Rotate(v[0], 22);
            const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            for (int k = 7; k > 0; --k)
                v[k] = v[k - 1];
            v[4] += t1;
            v[0] = t1 + s0 + majority;
        }
        for (int k = 0; k < 8; ++k)
            state_[k] += v[k];
    }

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
    bool started = false;
    bool hashing = false;  // until its name entry or its table
    uint64_t startReading = 0;
    Sha256 hash;
    std::string fingerprint;  // once the hashing stopped
    bool daily = false;
    uint32_t dailySeed = 0;
};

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

void StopHashing() {
    if (!current.hashing)
        return;
    current.hashing = false;
    const std::array<uint8_t, 32> digest = current.hash.Finish();
    current.fingerprint = Hex(digest.data(), 16);
}

// Names are letters as typed, but the file's own texts (the version) came
// from whoever wrote the file: escape everything that is not plain.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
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

std::string VerdictModeWord(int16_t mode) {
    return mode == 1 ? "classic" : mode == 2 ? "one-screen" : "";
}

void VerdictGameStarting(uint64_t reading, uint32_t seed, bool daily, uint32_t dailySeed) {
    current = GameSoFar{};
    current.started = true;
    current.hashing = true;
    current.startReading = reading;
    current.daily = daily;
    current.dailySeed = dailySeed;
    current.hash.Add("plimbo game 1", 13);
    AddVarint(seed);
    AddVarint(daily ? 1 : 0);
    AddVarint(dailySeed);
}

void VerdictWait(uint64_t reading) {
    if (!current.hashing)
        return;
    current.hash.Add("w", 1);
    AddVarint(reading - current.startReading);
}

void VerdictKey(uint8_t scanCode, bool down, char typed) {
    if (!current.hashing)
        return;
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

void VerdictSession(const std::string& token, uint64_t reading) {
    session = token;
    sessionReading = reading;
}

void VerdictGameCompleted(const GameSummary& s, uint64_t reading) {
    if (!current.started)
        return;
    StopHashing();
    last.have = true;
    last.summary = s;
    last.fingerprint = current.fingerprint;
    last.session = session;
    last.sessionSpan = session.empty() ? 0 : reading - sessionReading;
    last.daily = current.daily;
    last.dailySeed = current.dailySeed;
    // A token recorded from here on is for the games after this one.
    session.clear();
    sessionReading = 0;
    current.started = false;
}

std::string VerdictLine(const RecordHeader& header, uint64_t spanNanos, uint64_t waits) {
    std::string line = "{\"verified\":true,\"version\":" + Quoted(header.programVersion) +
                       ",\"seed\":" + std::to_string(header.seed) +
                       ",\"start_time\":" + std::to_string(header.startTime) +
                       ",\"span_ms\":" + std::to_string(spanNanos / 1000000) +
                       ",\"waits\":" + std::to_string(waits);
    if (!last.have)
        return line + ",\"entered\":false,\"completed\":false}";
    const GameSummary& s = last.summary;
    const bool entered = s.entryPlace > 0;
    line += std::string(",\"entered\":") + (entered ? "true" : "false") +
            ",\"completed\":true,\"mode\":" + Quoted(VerdictModeWord(s.mode)) +
            ",\"score\":" + std::to_string(s.score) +
            ",\"name\":" + Quoted(entered ? Trimmed(s.entryName) : std::string()) +
            ",\"place\":" + std::to_string(entered ? s.entryPlace : 0) +
            ",\"fingerprint\":" + Quoted(last.fingerprint) +
            ",\"session\":" + Quoted(last.session) +
            ",\"session_span_ms\":" + std::to_string(last.sessionSpan / 1000000);
    if (last.daily)
        line += ",\"daily_seed\":" + std::to_string(last.dailySeed);
    return line + "}";
}
