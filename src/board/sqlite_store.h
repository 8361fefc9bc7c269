// The board in one SQLite file: WAL, so readers never wait for the writer,
// a busy timeout for the moments they do, prepared statements only.
#pragma once

#include <memory>
#include <string>

#include "board/store.h"

std::unique_ptr<BoardStore> OpenSqliteStore(const std::string& path);
