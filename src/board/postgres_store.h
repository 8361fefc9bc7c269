// The board in PostgreSQL, for several servers sharing one database:
// parameterised queries only, a small pool of connections, and jobs taken
// with FOR UPDATE SKIP LOCKED so every server verifies its share.
#pragma once

#include <memory>
#include <string>

#include "board/store.h"

std::unique_ptr<BoardStore> OpenPostgresStore(const std::string& conninfo);
