// Who a request comes from: the socket's peer, or, when that peer is one of
// the board's own proxies, the address the proxy says it forwarded for. Only
// trusted peers are believed: anyone else can write any header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// An address range, IPv4 held as IPv4-mapped IPv6 so one comparison serves.
struct AddressRange {
    std::array<uint8_t, 16> bytes{};
    int prefixBits = 128;
};

// "ADDR[/BITS][,ADDR[/BITS]...]", IPv4 and IPv6. False with error set.
bool ParseAddressRanges(const std::string& text, std::vector<AddressRange>& ranges,
                        std::string& error);

// The 16 bytes of an IPv4 or IPv6 address in text (IPv4 mapped); false when
// text is not one.
bool ParseAddress(const std::string& text, std::array<uint8_t, 16>& bytes);

bool InRanges(const std::array<uint8_t, 16>& address, const std::vector<AddressRange>& ranges);

// The client of a request from peer with the forwarding header's value(s)
// ("" when it had none; several headers joined with ","): the right-most
// address of the header that is not itself trusted. A hop that names no
// address stops the walk at the last trusted one, so nothing unreadable
// gives anyone a fresh address. forwardedSyntax: RFC 7239's "for=" elements
// instead of X-Forwarded-For's plain list.
std::string ForwardedClient(const std::string& peer, const std::string& header,
                            bool forwardedSyntax, const std::vector<AddressRange>& trusted);

// What the limits count a client as: an IPv4 address, or the /64 an IPv6
// address is in (one host is given a whole /64, so counting addresses would
// give it billions of buckets).
std::string ClientKey(const std::string& address);
