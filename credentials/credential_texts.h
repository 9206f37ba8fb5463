#pragma once
// The credential store's error texts, as the page receives them.
#include <string_view>

namespace marivane::credential_texts {

inline constexpr std::string_view kNoEntry = "No matching entry found in secure storage";
inline constexpr std::string_view kNoAccessPrefix = "Couldn't access platform secure storage: ";
inline constexpr std::string_view kFailurePrefix = "Platform secure storage failure: ";
inline constexpr std::string_view kBadEncoding = "Password cannot be UTF-8 encoded";
// A token handed to the store that is not valid UTF-8 (the bridge's JSON decoding never lets one through).
inline constexpr std::string_view kTokenNotText = "Password is not valid UTF-8 text";

// "Attribute '<name>' is longer than platform limit of <limit> chars"
inline constexpr std::string_view kTooLongPrefix = "Attribute '";
inline constexpr std::string_view kTooLongMiddle = "' is longer than platform limit of ";
inline constexpr std::string_view kTooLongSuffix = " chars";
// "Attribute target is invalid: cannot be empty"
inline constexpr std::string_view kEmptyTarget = "Attribute target is invalid: cannot be empty";

}  // namespace marivane::credential_texts
