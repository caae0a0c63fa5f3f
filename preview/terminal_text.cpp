/*
 * Copies UTF-8 text byte by byte, turning each C0 control, DEL and two-byte C1 sequence into a
 * printable escape; every other byte, including other multibyte sequences, passes unchanged.
 */
#include "preview/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace kestrel {

std::string EscapeControlsForTerminal(std::string_view utf8, bool keepLayout) {
    std::string out;
    out.reserve(utf8.size());
    char escape[8];
    for (size_t i = 0; i < utf8.size(); ++i) {
        const uint8_t b = uint8_t(utf8[i]);
        if (b < 0x20 || b == 0x7F) {
            if (keepLayout && (b == '\n' || b == '\t')) {
                out += char(b);
            } else {
                std::snprintf(escape, sizeof escape, "\\x%02X", b);
                out += escape;
            }
            continue;
        }
        // U+0080..U+009F: 0xC2 followed by 0x80..0x9F.
        if (b == 0xC2 && i + 1 < utf8.size() && uint8_t(utf8[i + 1]) >= 0x80 &&
            uint8_t(utf8[i + 1]) <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u00%02X", uint8_t(utf8[i + 1]));
            out += escape;
            ++i;
            continue;
        }
        out += char(b);
    }
    return out;
}

}  // namespace kestrel
