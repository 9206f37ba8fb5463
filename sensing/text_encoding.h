#pragma once
// Conversions of the texts that window systems hand back into UTF-8.
#include <string>
#include <string_view>

#include "base/text_codec.h"

namespace marivane {

// UTF-16 (Win32, AT-SPI) goes through base/text_codec.h: utf16_to_utf8.

// ISO 8859-1 (X11's STRING type) to UTF-8.
std::string latin1_to_utf8(std::string_view text);

// X11's COMPOUND_TEXT to UTF-8: Latin-1 by default, embedded UTF-8 segments (ESC % G ...
// ESC % @) as they are. Upper-half bytes of any other character set become U+FFFD.
std::string compound_text_to_utf8(std::string_view text);

}  // namespace marivane
