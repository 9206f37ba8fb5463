// The replacing rule of the codec (the strict rule is tested with the token's store).
#include <gtest/gtest.h>

#include <string>

#include "base/text_codec.h"

namespace marivane {
namespace {

struct ReplacingCase {
    const char* name;
    std::string utf8;
    std::u16string units;
};

TEST(TextCodecReplacing, DecodesWellFormedTextAndReplacesEachUndecodableByte) {
    const ReplacingCase cases[] = {
        {"empty", "", u""},
        {"ascii", "abc", u"abc"},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {"outside the BMP is a pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"invalid lead", "a\xFFz", u"a\uFFFDz"},
        {"truncated at the end", "\xE2\x82", u"\uFFFD\uFFFD"},
        {"lead before ascii keeps the ascii", "\xC3(", u"\uFFFD("},
        // An overlong '/' must not turn into a path separator on its way into a Win32 call.
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        // Never a lone surrogate half in the output, whatever the input encodes.
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16_replacing(c.utf8), c.units) << c.name;
}

TEST(TextCodecReplacing, AnyBytesComeBackAsWellFormedUtf8) {
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    const std::u16string lone_halves = u"x\xD800y\xDC00\xDBFF";
    for (const std::string& bytes : {every_byte, std::string("\xF0\x9F\x98"), std::string("\xED\xBF\xBF\xC0")}) {
        EXPECT_TRUE(is_valid_utf8(utf16_to_utf8(utf8_to_utf16_replacing(bytes))));
    }
    EXPECT_EQ(utf16_to_utf8(lone_halves), "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace marivane
