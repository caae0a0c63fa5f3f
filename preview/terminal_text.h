#pragma once
// Text bound for a terminal. A file's content or a name from a disk may hold
// control sequences that retitle, clear or reprogram the terminal showing
// them; these are shown as escapes instead of being sent.
#include <string>
#include <string_view>

namespace kestrel {

// C0 controls, DEL and the C1 controls (U+0080..U+009F) of the UTF-8 text
// become "\xHH" (C0, DEL) or "\u00HH" (C1); a backslash stays as it is.
// With keepLayout, line feeds and tabs pass (a preview keeps its lines).
std::string EscapeControlsForTerminal(std::string_view utf8, bool keepLayout);

}  // namespace kestrel
