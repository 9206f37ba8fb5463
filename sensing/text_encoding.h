#pragma once
// X11's 8-bit text types to UTF-8 (UTF-16 from Win32 and AT-SPI goes through base/text_codec.h).
#include <string>
#include <string_view>

namespace marivane {

// ISO 8859-1 (X11's STRING type) to UTF-8.
std::string latin1_to_utf8(std::string_view text);

// X11's COMPOUND_TEXT to UTF-8: Latin-1 by default, embedded UTF-8 segments (ESC % G ...
// ESC % @) as they are. Upper-half bytes of any other character set become U+FFFD.
std::string compound_text_to_utf8(std::string_view text);

}  // namespace marivane
