// A program that starts once and forks a fresh, sandboxed child for each
// thing it is asked to play: the loader, the libraries and the program's
// own start are paid once, not at every playback. Started with
// PLIMBO_FORK_SERVER=FD in its environment, it reads jobs (a SandboxPlan
// and the child's three pipes) on the socket FD, forks before anything of
// the program has run, and says back the child's number (with a pidfd)
// and, once reaped, how it ended. It ends when the socket closes, and with
// the process that started it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "sandbox/sandbox.h"

// In the program, first thing: nullopt to carry on as the program (not
// asked to serve; or a forked child, confined by its job's plan, with argc,
// argv and the environment of its job); otherwise the server has ended and
// this is the status to end with.
std::optional<int> ServeForksIfAsked(int& argc, char**& argv);

// The board's side: one server, for one thread at a time.
struct ForkServer {
    pid_t pid = -1;
    int socket = -1;
    std::string program;
    std::vector<std::string> environment;
};

// Whether program looks like one that can serve (a program of this
// machine's own format, not a script): only those are started as servers.
bool ForkServerCandidate(const std::string& program);

// Starts program as a server with environment (NAME=VALUE) beside the
// variable that asks it to serve, and waits up to waitMs for it to say it
// serves. False (and nothing left running) when it does not.
bool ForkServerStart(ForkServer& s, const std::string& program,
                     const std::vector<std::string>& environment, int waitMs);

// Closes the socket and waits for the server's end, killing it first when
// killIt (a server that stopped answering; its children go with it).
void ForkServerStop(ForkServer& s, bool killIt = false);

// A child the server forked for a plan.
struct ForkedChild {
    pid_t pid = -1;
    int pidfd = -1;     // ours to close
    std::string words;  // why there is none
};
ForkedChild ForkServerRun(ForkServer& s, const SandboxPlan& plan, int out, int err, int status,
                          int waitMs);

// How the server's current child ended, once the socket is readable: its
// wait status and what it used. False when the server is gone.
bool ForkServerEnded(ForkServer& s, int& raw, struct rusage& usage);
