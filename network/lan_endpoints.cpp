/*
 * Turns the raw interface addresses into sorted dotted text, dropping duplicates and first bytes
 * outside the accepted range.
 */
#include "network/lan_endpoints.hpp"

#include <algorithm>

namespace varn {

std::vector<std::string> list_lan_endpoints()
{
    std::vector<std::string> texts;
    for (std::array<std::uint8_t, 4> const& b : interface_ipv4_addresses()) {
        if (texts.size() == 16) {
            break;
        }
        if (b[0] < 1 || b[0] > 223 || b[0] == 127) {
            continue;
        }
        std::string const text = std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' +
                                 std::to_string(b[2]) + '.' + std::to_string(b[3]);
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) {
            texts.push_back(text);
        }
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

} // namespace varn
