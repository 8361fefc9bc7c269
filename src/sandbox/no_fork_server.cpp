// A build without processes of its own (a browser) serves no forks.
#include "sandbox/fork_server.h"

std::optional<int> ServeForksIfAsked(int&, char**&) {
    return std::nullopt;
}
