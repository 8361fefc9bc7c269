// Who a request counts as: forwarding headers believed from trusted proxies
// only, the right-most untrusted hop, IPv6 counted per /64.
#include "board/client_address.h"

#include <gtest/gtest.h>

namespace {

// Checks how a client is told apart, from reading addresses to the key it is counted under. Ranges
// turns a comma-separated text into the address ranges that both InRanges and ForwardedClient
// take, and reports a text that does not parse as a failure of the calling test. The first test
// settles what a range contains, which the second builds on to pick the client out of a forwarding
// header, and the last covers the key made from an address.
std::vector<AddressRange> Ranges(const std::string& text) {
    std::vector<AddressRange> ranges;
    std::string error;
    EXPECT_TRUE(ParseAddressRanges(text, ranges, error)) << text << ": " << error;
    return ranges;
}

TEST(ClientAddress, RangesParseAndMatch) {
    // Spaces around commas are allowed, and an address without a prefix length matches itself
    // alone. The /25 starting at last byte 128 covers 128 to 255, so 200 is inside and 127 just
    // outside.
    const auto ranges = Ranges("127.0.0.1, 10.0.0.0/8,fd00::/8 ,::1,192.168.1.128/25");
    struct Case {
        const char* address;
        bool inside;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.2", false},
        {"10.255.1.2", true},
        {"11.0.0.1", false},
        {"fd12:3456::1", true},
        {"fe80::1", false},
        {"::1", true},
        {"::2", false},
        {"192.168.1.200", true},
        {"192.168.1.127", false},
        {"::ffff:10.1.2.3", true},
    };
    for (const Case& c : cases) {
        // Sixteen bytes hold either family. An IPv4 address written in its IPv6-mapped form must
        // match the IPv4 range, as the last case above expects.
        std::array<uint8_t, 16> bytes{};
        ASSERT_TRUE(ParseAddress(c.address, bytes)) << c.address;
        EXPECT_EQ(InRanges(bytes, ranges), c.inside) << c.address;
    }
    std::array<uint8_t, 16> any{};
    ASSERT_TRUE(ParseAddress("203.0.113.7", any));
    EXPECT_TRUE(InRanges(any, Ranges("0.0.0.0/0")));
    EXPECT_FALSE(InRanges(any, Ranges("::1")));

    // Each breaks one rule: no entry at all, a prefix one past the 32 or 128 bits there are, a
    // missing or non-numeric prefix, a host name, an empty entry between commas. Each must also
    // leave a message.
    for (const char* bad : {"", "10.0.0.0/33", "::/129", "10.0.0.0/", "host.example", "1.2.3.4/x",
                            "1.2.3.4,,5.6.7.8"}) {
        std::vector<AddressRange> r;
        std::string error;
        EXPECT_FALSE(ParseAddressRanges(bad, r, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(ClientAddress, RightMostUntrustedHop) {
    const auto trusted = Ranges("127.0.0.1,10.0.0.0/8");
    // forwardedSyntax tells whether header is a plain list of addresses or the "for=...;by=..."
    // form; client is the address expected.
    struct Case {
        const char* peer;
        const char* header;
        bool forwardedSyntax;
        const char* client;
    };
    // The walk starts at the peer and goes through the header from the right while the hops are
    // trusted. With garbage left of a trusted hop, that hop is the answer; with garbage at the
    // right end, it is the peer. A trailing comma counts as such an unreadable entry. If all hops
    // are trusted, the left-most one is the client. Ports and brackets are dropped.
    const Case cases[] = {
        // Not a trusted peer: the header changes nothing.
        {"203.0.113.9", "198.51.100.1", false, "203.0.113.9"},
        {"127.0.0.1", "", false, "127.0.0.1"},
        {"127.0.0.1", "198.51.100.1", false, "198.51.100.1"},
        // A forged left part is skipped: the proxy appended the real peer.
        {"127.0.0.1", "6.6.6.6, 198.51.100.1", false, "198.51.100.1"},
        // Trusted hops of a chain of proxies are passed over.
        {"127.0.0.1", "198.51.100.1, 10.1.1.1", false, "198.51.100.1"},
        {"127.0.0.1", "10.2.2.2,10.1.1.1", false, "10.2.2.2"},
        {"127.0.0.1", "198.51.100.1:5555", false, "198.51.100.1"},
        {"127.0.0.1", "[2001:db8::5]:443", false, "2001:db8::5"},
        {"127.0.0.1", "2001:db8::5", false, "2001:db8::5"},
        // Junk stops the walk at the last trusted hop: nobody gets a fresh name.
        {"127.0.0.1", "198.51.100.1, unknown", false, "127.0.0.1"},
        {"127.0.0.1", "198.51.100.1, 10.1.1.1, garbage", false, "127.0.0.1"},
        {"127.0.0.1", "garbage, 10.1.1.1", false, "10.1.1.1"},
        {"127.0.0.1", "198.51.100.1,", false, "127.0.0.1"},
        {"127.0.0.1", "for=198.51.100.1;proto=https", true, "198.51.100.1"},
        {"127.0.0.1", "for=6.6.6.6, for=\"[2001:db8::7]:80\";by=10.0.0.1", true, "2001:db8::7"},
        {"127.0.0.1", "for=_hidden", true, "127.0.0.1"},
        {"127.0.0.1", "by=10.0.0.1", true, "127.0.0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ForwardedClient(c.peer, c.header, c.forwardedSyntax, trusted), c.client)
            << c.peer << " / " << c.header;
    // Nobody trusted: never read.
    EXPECT_EQ(ForwardedClient("127.0.0.1", "198.51.100.1", false, {}), "127.0.0.1");
}

// The first four groups of an IPv6 address make the key, so addresses that differ only in the last
// four share it. A mapped IPv4 address has to be recognised before that cut: its first 64 bits are
// zero, and all IPv4 clients written that way would otherwise share one key with the loopback
// address.
TEST(ClientAddress, KeysCountIPv6PerSlash64) {
    EXPECT_EQ(ClientKey("198.51.100.1"), "198.51.100.1");
    EXPECT_EQ(ClientKey("::ffff:198.51.100.1"), "198.51.100.1");
    EXPECT_EQ(ClientKey("2001:db8:1:2:aaaa::1"), "2001:db8:1:2::/64");
    EXPECT_EQ(ClientKey("2001:db8:1:2:ffff:ffff:ffff:ffff"), "2001:db8:1:2::/64");
    EXPECT_NE(ClientKey("2001:db8:1:3::1"), ClientKey("2001:db8:1:2::1"));
    EXPECT_EQ(ClientKey("::1"), "::/64");
}

}  // namespace
