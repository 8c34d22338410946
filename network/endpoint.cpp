/*
 * Splits typed text of the form a.b.c.d:port into an address and a port, and reports bad input as
 * exceptions with a message for the user. parse_endpoint uses parse_address only as a check and
 * keeps the typed text, while canonical_address rebuilds the text from the parsed numbers.
 */
#include "network/endpoint.hpp"

#include <array>
#include <stdexcept>

namespace varn::network {
namespace {

bool digits_only(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::array<unsigned, 4> parse_address(std::string_view address)
{
    std::array<unsigned, 4> numbers{};
    std::size_t field = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t const dot = address.find('.', start);
        std::string_view const part =
            address.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Empty parts fail in digits_only, which rejects "1..2.3" and a trailing dot. The field
        // test stops a fifth number before it is stored past the array, and three digits keep the
        // value at 999 or less.
        if (field >= 4 || part.size() > 3 || !digits_only(part)) {
            throw std::runtime_error("Enter four IPv4 numbers from 0 to 255");
        }
        unsigned value = 0;
        for (char c : part) {
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) {
            throw std::runtime_error("Enter four IPv4 numbers from 0 to 255");
        }
        numbers[field++] = value;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    // Catches too few numbers, such as "10.0.1".
    if (field != 4) {
        throw std::runtime_error("Enter four IPv4 numbers from 0 to 255");
    }
    return numbers;
}

} // namespace

Endpoint parse_endpoint(std::string_view text)
{
    std::size_t const colon = text.find(':');
    // Exactly one colon is required.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
        throw std::runtime_error("Enter an IPv4 address and port, for example 192.168.1.20:27015");
    }
    std::string_view const port_text = text.substr(colon + 1);
    std::uint32_t port = 0;
    // Leading zeros are allowed, so "00080" is port 80.
    bool valid_port = digits_only(port_text) && port_text.size() <= 10;
    for (char c : valid_port ? port_text : std::string_view{}) {
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Stopping here also keeps the next multiplication from overflowing.
        if (port > 65535) {
            valid_port = false;
            break;
        }
    }
    if (!valid_port || port < 1) {
        throw std::runtime_error("Port must be between 1 and 65535");
    }
    std::string_view const address = text.substr(0, colon);
    // Called for its exception alone; the numbers are dropped.
    parse_address(address);
    return Endpoint{std::string(address), static_cast<std::uint16_t>(port)};
}

std::string canonical_address(std::string_view address)
{
    std::array<unsigned, 4> const n = parse_address(address);
    return std::to_string(n[0]) + '.' + std::to_string(n[1]) + '.' + std::to_string(n[2]) + '.' +
           std::to_string(n[3]);
}

} // namespace varn::network
