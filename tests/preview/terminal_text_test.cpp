#include "preview/terminal_text.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(TerminalText, ControlSequencesAreShownNotSent) {
    const struct {
        std::string in;
        // When true, newline and tab stay as they are but a carriage return is still escaped; when
        // false, newline and tab are escaped too.
        bool keepLayout;
        std::string out;
    } cases[] = {
        {"title\x1b]0;pwned\x07 done", true, "title\\x1B]0;pwned\\x07 done"},
        {"clear\x1b[2J\x1b" "c", true, "clear\\x1B[2J\\x1Bc"},
        {"lines\n\tkept\r\n", true, "lines\n\tkept\\x0D\n"},
        {"lines\n\tnot kept", false, "lines\\x0A\\x09not kept"},
        {"del\x7f nul", true, "del\\x7F nul"},
        {std::string("nul\0in", 6), true, "nul\\x00in"},
        // U+009B (CSI) and U+0085 are controls; U+00A0 and CJK are text.
        {"c1 \xC2\x9B" "31m \xC2\x85 \xC2\xA0 \xE4\xB8\xAD", true,
         "c1 \\u009B31m \\u0085 \xC2\xA0 \xE4\xB8\xAD"},
        {"emoji \xF0\x9F\x98\x80 back\\slash", true, "emoji \xF0\x9F\x98\x80 back\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeControlsForTerminal(c.in, c.keepLayout), c.out);
}

}  // namespace
}  // namespace kestrel
