#include "port/board_client/board.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <utility>

#include "machine/keys.h"

namespace {

const BoardClient* client = nullptr;
std::string url;
std::mutex answerMutex;
std::atomic<uint64_t> answerVersion{0};
std::string answer;
// Filled by the client's thread, emptied by the game's at a wait.
std::mutex arrivalsMutex;
BoardArrivals arrivals;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

}  // namespace

std::string BoardUrlProblem(const std::string& text) {
    if (text.size() > 2000)
        return "longer than 2000 characters";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return "has a blank or a control character";
    }
    size_t hostAt = 0;
    if (StartsWithNoCase(text, "https://"))
        hostAt = 8;
    else if (StartsWithNoCase(text, "http://"))
        hostAt = 7;
    else
        return "not an http:// or https:// address";
    const size_t hostEnd = text.find_first_of("/?#", hostAt);
    const std::string authority = text.substr(hostAt, hostEnd - hostAt);
    // A user name or password in the address would be sent in clear over
    // http, and shown in every message that names the board.
    if (authority.find('@') != std::string::npos)
        return "has a user name in it";
    if (authority.empty() || authority[0] == ':')
        return "has no host";
    if (hostEnd != std::string::npos && text[hostEnd] != '/')
        return "has a query or fragment (give the board's address only)";
    return "";
}

void SetBoardClient(const BoardClient* c) {
    client = c;
}

const BoardClient* InstalledBoardClient() {
    return client;
}

bool BoardInUse() {
    return client != nullptr && !url.empty();
}

const std::string& BoardUrl() {
    return url;
}

void SetBoardUrl(const std::string& u) {
    url = u;
}

void BoardGameStarted() {
    if (BoardInUse() && client->gameStarted != nullptr)
        client->gameStarted();
}

void BoardRunRecorded(const std::string& recording) {
    if (BoardInUse() && client->runRecorded != nullptr)
        client->runRecorded(recording);
}

void BoardSetAnswer(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(answerMutex);
        if (answer == text)
            return;
        answer = text;
    }
    answerVersion.fetch_add(1, std::memory_order_relaxed);
    // The game may be asleep on a screen that waits for a key (the table
    // the answer is shown over): it wakes, so the picture shows the answer
    // at the next frame rather than at the next key.
    KeysWake();
}

uint64_t BoardAnswerVersion() {
    return answerVersion.load(std::memory_order_relaxed);
}

std::string BoardAnswer() {
    std::lock_guard<std::mutex> lock(answerMutex);
    return answer;
}

void BoardSessionArrived(const std::string& token) {
    std::lock_guard<std::mutex> lock(arrivalsMutex);
    arrivals.haveSession = true;
    arrivals.session = token;
}

void BoardDailySeedArrived(const std::string& day, uint32_t seed) {
    std::lock_guard<std::mutex> lock(arrivalsMutex);
    arrivals.haveDaily = true;
    arrivals.day = day;
    arrivals.dailySeed = seed;
}

BoardArrivals TakeBoardArrivals() {
    std::lock_guard<std::mutex> lock(arrivalsMutex);
    BoardArrivals taken = std::move(arrivals);
    arrivals = BoardArrivals{};
    return taken;
}
