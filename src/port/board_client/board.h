// The shared score board, as the rest of the port sees it: whether one is
// set, the address check, and the hooks a board client (a desktop-only
// library with the network code) fills in. Nothing here talks to a network;
// a build without a client (the page, which uses its own fetch) leaves the
// hooks empty and nothing is ever sent.
#pragma once

#include <cstdint>
#include <string>

// "" when url can be a board's address: http:// or https://, a host, no
// blanks or control characters. Otherwise why not, for a warning.
std::string BoardUrlProblem(const std::string& url);

struct BoardClient {
    // The game folder was entered with url as the board: retry what an
    // earlier run could not send. In the background.
    void (*start)(const std::string& url) = nullptr;
    // A game starts: ask the board for a session. In the background.
    void (*gameStarted)() = nullptr;
    // A game that entered a table ended: recording is a whole recorded game
    // that plays back to it. Sent in the background; kept until it is sent.
    void (*runRecorded)(const std::string& recording) = nullptr;
    // --submit FILE: sends a kept recording now, prints the answer; the
    // program's exit status.
    int (*submitFile)(const std::string& url, const std::string& path) = nullptr;
};

// Installs the client this build has: board_client.cpp on the desktop,
// the browser back end's web_board.cpp in the page.
void InstallBoardClient();

// Installed by the program entry of a build that has a client (nullptr: none).
void SetBoardClient(const BoardClient* client);
const BoardClient* InstalledBoardClient();

// Whether games are sent to a board: a client and a board address.
bool BoardInUse();
// The board address in force ("" for none).
const std::string& BoardUrl();
void SetBoardUrl(const std::string& url);

// The port's side: each forwards to the client when a board is in use.
void BoardGameStarted();
void BoardRunRecorded(const std::string& recording);

// What the board client hands the game; any thread. Each is taken at the
// next wait and written into a recording there, covered by its checksums,
// so a playback sees it at the same moment of the game.
// A session token the board gave: the games that start after it are
// checked against it (the board matches it with the one it is sent with).
void BoardSessionArrived(const std::string& token);
// The board's seed of the UTC day ("YYYY-MM-DD"): a daily game that starts
// after it plays that seed; before it, the local DailySeed(day) for practice.
void BoardDailySeedArrived(const std::string& day, uint32_t seed);

// What arrived since the last take, for the recorder at a wait (and for a
// session recording nothing, when a game starts).
struct BoardArrivals {
    bool haveSession = false;
    std::string session;
    bool haveDaily = false;
    std::string day;
    uint32_t dailySeed = 0;
};
BoardArrivals TakeBoardArrivals();

// The board's answer about the last game sent ("Board: #12"); any thread.
// Shown over the table screen while the game shows it.
void BoardSetAnswer(const std::string& text);
std::string BoardAnswer();
// Counts the answers set, so that a picture shown can be redrawn with one.
uint64_t BoardAnswerVersion();
