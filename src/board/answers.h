// What the board's parts share in making their answers: JSON replies, the
// run as a client sees it, hashes and ids no one can guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "board/http_types.h"
#include "board/store.h"

std::string Hex(const unsigned char* bytes, size_t size);
// SHA-256 of bytes, hex.
std::string Sha256(const std::string& bytes);
// Names no one can guess: tokens and run ids, of so many random bytes (at most 32).
std::string RandomId(size_t bytes);

HttpResponse Json(int status, const nlohmann::json& value);
HttpResponse Error(int status, const std::string& words);
nlohmann::json RunJson(const BoardRun& run, int64_t rank);

bool IsMode(const std::string& mode);
