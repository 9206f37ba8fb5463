#pragma once
// Keys and signatures made once with the minisign tool (minisign -G -W; -S, and -S -l for the
// legacy form) for kPackage. Key A signs; key B is another key.
#include <string_view>

namespace marivane::shell::fixtures {

inline constexpr std::string_view kPackage = "Marivane update package 0.2.0\n";

inline constexpr std::string_view kKeyA =
    "untrusted comment: minisign public key BF0F277BF85CB2B0\n"
    "RWSwslz4eycPv7PG4f04262A2qXICnCPBmcQR+0mmGC3bVv9Lh7JFzcp\n";

inline constexpr std::string_view kKeyB =
    "untrusted comment: minisign public key 844D10B43A53C4FF\n"
    "RWT/xFM6tBBNhL6OOeEd5UCi8U61wATQfvvOBuufM0WzFn1/dBjaC923\n";

// Prehashed (BLAKE2b-512) signature by key A.
inline constexpr std::string_view kPrehashedByA =
    "untrusted comment: signature from minisign secret key\n"
    "RUSwslz4eycPv11goP5zFmQdJjbKn9PI8xSArkBlf12LW/m02voy4RAFWnhEBUUJUYKKciKmvR6KUaA7aMdPg5wP80UKwfUewgc=\n"
    "trusted comment: marivane 0.2.0 linux-x86_64\n"
    "KnRRSaOy/p8JUt7ZHuHkzzfRmNRY0cux8Wk79ss4xN70iD184uuGZmYFvXaJDYnAsCwj9x8nm/hlMGSMrB4RBw==\n";

// Legacy signature (the data itself) by key A.
inline constexpr std::string_view kLegacyByA =
    "untrusted comment: signature from minisign secret key\n"
    "RWSwslz4eycPv6YikxsimCsWfbJhE9nyqJ4xjVR8NxA27bbu6quB+Z0Q7eeTBY6dkK007yYm4CEvdJYMm+/h14QgIZPUspfZKA4=\n"
    "trusted comment: marivane 0.2.0 legacy\n"
    "nV7d8xwhBqVVhorKz70raihOqxyY5XM0iRZJQH06k+ZEUonswy0IFn5nIptByWqO/sZBIlKsItEiTFl/VXmgAw==\n";

// Prehashed signature by key B.
inline constexpr std::string_view kPrehashedByB =
    "untrusted comment: signature from minisign secret key\n"
    "RUT/xFM6tBBNhJqWpyTrsiSBesvNZ6E3123Ld0xj5aBLX4/cYrsDPIefQs6ChpDoE5O0J9hQiES4zkrG3E/FIfL3zbNvqViGtwY=\n"
    "trusted comment: marivane 0.2.0 linux-x86_64\n"
    "AApk1YoP1wbfEYZF7/oaY6R8yzJVCtmORuu88IeclLz7WxQzYLPOhEN3ifAsjX4BdQ+uH9TRN9dm4jGY2mLUAQ==\n";

}  // namespace marivane::shell::fixtures
