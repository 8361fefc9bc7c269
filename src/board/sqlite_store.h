// The board in one SQLite file: WAL, so readers never wait for the writer,
// a busy timeout for the moments they do, prepared statements only.
#pragma once

#include <memory>
#include <string>

#include "board/store.h"

// The most pages its write-ahead log holds before a commit copies them into
// the file itself; the log's checkpoints are otherwise a thread's of the
// store's own, off the writer's path.
constexpr int kSqliteMostLogPages = 16000;

std::unique_ptr<BoardStore> OpenSqliteStore(const std::string& path);
