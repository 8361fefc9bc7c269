/*
 * Works out which address a request counts as coming from, and whether an address lies in a
 * configured range. Text is parsed into 16 bytes, with IPv4 mapped into IPv6, and those bytes are
 * what ranges are compared on. ForwardedClient walks a proxy header from its right end,
 * normalizing each hop through HopAddress, and ClientKey reduces an address to what a limit
 * counts. The functions keep no state between calls.
 */
#include "board/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

// Strips spaces and tabs only; text made of nothing else gives "".
std::string Trim(const std::string& text) {
    const size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos)
        return "";
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

std::string Format(const std::array<uint8_t, 16>& b) {
    char text[INET6_ADDRSTRLEN] = "";
    static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(b.begin(), b.begin() + 12, kMapped))
        inet_ntop(AF_INET, b.data() + 12, text, sizeof text);
    else
        inet_ntop(AF_INET6, b.data(), text, sizeof text);
    return text;
}

// One hop of a forwarding header as an address: "1.2.3.4", "1.2.3.4:80",
// "::1", "[::1]:80"; with forwardedSyntax the element's for= parameter
// (quoted or not). "" when it names none ("unknown", "_hidden", junk).
std::string HopAddress(std::string hop, bool forwardedSyntax) {
    hop = Trim(hop);
    if (forwardedSyntax) {
        std::string value;
        size_t at = 0;
        // Goes through the element's parameters, split at ";". Without a for= among them value
        // stays empty, and the hop then names no address.
        while (at <= hop.size()) {
            size_t end = hop.find(';', at);
            if (end == std::string::npos)
                end = hop.size();
            const std::string pair = Trim(hop.substr(at, end - at));
            if (pair.size() > 4 &&
                (pair.compare(0, 4, "for=") == 0 || pair.compare(0, 4, "For=") == 0 ||
                 pair.compare(0, 4, "FOR=") == 0))
                value = pair.substr(4);
            at = end + 1;
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        hop = value;
    }
    // Brackets mark an IPv6 address, and a port after them is dropped. Otherwise exactly one colon
    // means IPv4 with a port, since a bare IPv6 address has at least two.
    if (!hop.empty() && hop.front() == '[') {
        const size_t close = hop.find(']');
        if (close == std::string::npos)
            return "";
        hop = hop.substr(1, close - 1);
    } else if (hop.find(':') != std::string::npos && hop.find(':') == hop.rfind(':')) {
        hop.resize(hop.find(':'));  // IPv4 with a port
    }
    std::array<uint8_t, 16> bytes{};
    return ParseAddress(hop, bytes) ? Format(bytes) : "";
}

}  // namespace

bool ParseAddress(const std::string& text, std::array<uint8_t, 16>& bytes) {
    bytes = {};
    in_addr four{};
    if (inet_pton(AF_INET, text.c_str(), &four) == 1) {
        bytes[10] = bytes[11] = 0xff;
        std::memcpy(bytes.data() + 12, &four, 4);
        return true;
    }
    return inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1;
}

// An empty item is an error, so empty text and a trailing comma both fail. On failure ranges may
// already hold the items before the bad one.
bool ParseAddressRanges(const std::string& text, std::vector<AddressRange>& ranges,
                        std::string& error) {
    ranges.clear();
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = Trim(text.substr(at, end - at));
        at = end + 1;
        AddressRange range;
        const size_t slash = item.find('/');
        // Without a slash, slash is npos and substr takes the whole item.
        const std::string address = item.substr(0, slash);
        if (!ParseAddress(address, range.bytes)) {
            error = "not an address: \"" + item + "\"";
            return false;
        }
        const bool four = address.find(':') == std::string::npos;
        const int most = four ? 32 : 128;
        int bits = most;
        if (slash != std::string::npos) {
            const std::string count = item.substr(slash + 1);
            // At most three digits get through, so stoi can neither throw nor overflow; the last
            // test then holds the count to 32 or 128.
            if (count.empty() || count.size() > 3 ||
                count.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(count) > most) {
                error = "not a prefix length: \"" + item + "\"";
                return false;
            }
            bits = std::stoi(count);
        }
        range.prefixBits = four ? 96 + bits : bits;
        ranges.push_back(range);
    }
    return true;
}

bool InRanges(const std::array<uint8_t, 16>& address, const std::vector<AddressRange>& ranges) {
    for (const AddressRange& r : ranges) {
        int bits = r.prefixBits;
        size_t i = 0;
        for (; bits >= 8; ++i, bits -= 8) {
            if (address[i] != r.bytes[i])
                break;
        }
        if (bits >= 8)
            continue;
        const auto mask = static_cast<uint8_t>(0xff << (8 - bits));
        // With no bits left the match is complete. This is tested first because a 128-bit prefix
        // leaves i at 16, past the end of the array.
        if (bits == 0 || (address[i] & mask) == (r.bytes[i] & mask))
            return true;
    }
    return false;
}

std::string ForwardedClient(const std::string& peer, const std::string& header,
                            bool forwardedSyntax, const std::vector<AddressRange>& trusted) {
    std::array<uint8_t, 16> bytes{};
    if (trusted.empty() || !ParseAddress(peer, bytes) || !InRanges(bytes, trusted))
        return peer;
    std::string client = peer;
    size_t end = header.size();
    while (end > 0) {
        const size_t comma = header.rfind(',', end - 1);
        const size_t from = comma == std::string::npos ? 0 : comma + 1;
        const std::string hop = HopAddress(header.substr(from, end - from), forwardedSyntax);
        if (hop.empty())
            return client;
        client = hop;
        ParseAddress(hop, bytes);
        if (!InRanges(bytes, trusted))
            return client;
        if (comma == std::string::npos)
            break;
        end = comma;
    }
    return client;
}

// 2001:db8:1:2:3:4:5:6 becomes "2001:db8:1:2::/64". Text that is not an address is returned
// unchanged and so still serves as a key.
std::string ClientKey(const std::string& address) {
    std::array<uint8_t, 16> bytes{};
    if (!ParseAddress(address, bytes))
        return address;
    std::string text = Format(bytes);
    if (text.find(':') == std::string::npos)
        return text;
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return Format(bytes) + "/64";
}
