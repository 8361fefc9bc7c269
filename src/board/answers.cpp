/*
 * Turns board runs and error words into JSON HTTP responses, and makes the lowercase hex text used
 * for digests and random ids. Error goes through Json, so both carry the same headers; RunJson
 * gives only a value, which still needs Json around it.
 */
#include "board/answers.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include "board/days.h"

using nlohmann::json;

std::string Hex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t k = 0; k < size; ++k) {
        // High half first: byte 0xA7 becomes "a7", so the text is twice as long as the input.
        out += digits[bytes[k] >> 4];
        out += digits[bytes[k] & 15];
    }
    return out;
}

std::string Sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return Hex(digest, size);
}

// Takes at most 32 bytes, the buffer's size; 16 give 32 characters.
std::string RandomId(size_t bytes) {
    unsigned char buffer[32];
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted, so the rest is asked for
    // again.
    while (got < bytes) {
        const ssize_t n = getrandom(buffer + got, bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    return Hex(buffer, bytes);
}

HttpResponse Json(int status, const json& value) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    // Invalid UTF-8 becomes the replacement character; by default dump would throw.
    r.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
    r.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
    return r;
}

HttpResponse Error(int status, const std::string& words) {
    return Json(status, json{{"error", words}});
}

namespace {

// A run without a day keeps the key, as null.
json DayJson(const std::optional<std::string>& day) {
    return day ? json(*day) : json(nullptr);
}

}  // namespace

json RunJson(const BoardRun& run, int64_t rank) {
    return json{{"id", run.id},
                {"mode", run.mode},
                {"score", run.score},
                {"name", run.name},
                {"day", DayJson(run.day)},
                {"rank", rank},
                {"pace", run.pace},
                {"when", UtcTime(run.acceptedMs)}};
}

bool IsMode(const std::string& mode) {
    return mode == "classic" || mode == "one-screen";
}
