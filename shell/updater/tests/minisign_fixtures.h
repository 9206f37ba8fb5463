#pragma once
// Keys and signatures made once with the minisign tool (minisign -G -W; -S -t COMMENT, and -S -l
// for the legacy form) for kPackage; the secret keys were not kept. Key A signs; key B is
// another key. The release tooling's trusted comment is "marivane <version> <platform key>".
#include <string_view>

namespace marivane::shell::fixtures {

inline constexpr std::string_view kPackage = "Marivane update package 0.2.0\n";

inline constexpr std::string_view kKeyA =
    "untrusted comment: minisign public key D11C49B6529D103E\n"
    "RWQ+EJ1Stkkc0aT1ijIcx0bQR+YAptwE52/wEJaTQFKU2uDaF6jdqc93\n";

inline constexpr std::string_view kKeyB =
    "untrusted comment: minisign public key 8B2F3CE2D5B68EED\n"
    "RWTtjrbV4jwvi5ozwinGsxbj4Yv3kT1kj0ngSKlo31Mi12II8apOQg/7\n";

// Prehashed (BLAKE2b-512) signature by key A.
inline constexpr std::string_view kPrehashedByA =
    "untrusted comment: signature from minisign secret key\n"
    "RUQ+EJ1Stkkc0diIwPG7HmKi7Z4FuXLTf5DbkVTZ9dR/ysgWILFzF3WyKK267GWIHiUwZ7/d69ysG6GGt2lYCoQ2QgFhgZii4gg=\n"
    "trusted comment: marivane 0.2.0 linux-x86_64\n"
    "Fbd0yF0Dqx2j8zvFHPrEUOcXmfrtcj9G1Lm8V1sr74c5x0kLSgveW95mgfZ6o2uLHLmIvI0Q7+km8phA1+BeAA==\n";

// Legacy signature (the data itself) by key A.
inline constexpr std::string_view kLegacyByA =
    "untrusted comment: signature from minisign secret key\n"
    "RWQ+EJ1Stkkc0fCfHCsTm7hGdlBuEY89qS/F2q+NC7Iced1WTmwpwJBP+3+LvhuenK3zMOGOMZXhpHFZ3EK7/QdIhX1CNJH7wQo=\n"
    "trusted comment: marivane 0.2.0 linux-x86_64\n"
    "VBondTsS9QthPVxSAQej6rXiKCxx8eJ+HIR/RPxbbE+xfy/91G4VmY3yIwl2pE5CEcFpgny7rG7/MRui3N1CBQ==\n";

// Prehashed signature by key B.
inline constexpr std::string_view kPrehashedByB =
    "untrusted comment: signature from minisign secret key\n"
    "RUTtjrbV4jwvi5PTcwOQ2UJzdUo2vXDfh1VxjLlJUWZcV9whqum9bGY/HRObvIV6El+s2t2QrclUWdd1r6mdt/P380w+nwBPggc=\n"
    "trusted comment: marivane 0.2.0 linux-x86_64\n"
    "5sxAudJqfv8ex9QncG0wjO2dhDC0BgirZO4f+7n12BOH4Mtbuuuhjy4pLyk4zM9Oq+Dz3UfrcUpNHaDVit7HDg==\n";

// Key A's signature of the same package as release 0.1.0: valid, but for an older version.
inline constexpr std::string_view kOldReleaseByA =
    "untrusted comment: signature from minisign secret key\n"
    "RUQ+EJ1Stkkc0diIwPG7HmKi7Z4FuXLTf5DbkVTZ9dR/ysgWILFzF3WyKK267GWIHiUwZ7/d69ysG6GGt2lYCoQ2QgFhgZii4gg=\n"
    "trusted comment: marivane 0.1.0 linux-x86_64\n"
    "cGSY7E4HsiGjzPx8BHwiDFYLDEB0iCAiz4xU9T6Pj2wIE3fA4jjXGmu/EjIyRHF+iVoj8+6Gs/qB/h6gVMJ/DQ==\n";

// Key A's signature of the package as 0.2.0 for Windows.
inline constexpr std::string_view kOtherTargetByA =
    "untrusted comment: signature from minisign secret key\n"
    "RUQ+EJ1Stkkc0diIwPG7HmKi7Z4FuXLTf5DbkVTZ9dR/ysgWILFzF3WyKK267GWIHiUwZ7/d69ysG6GGt2lYCoQ2QgFhgZii4gg=\n"
    "trusted comment: marivane 0.2.0 windows-x86_64\n"
    "C3q3f/LExpPAo9eX6IrAJWWR22o0/CgBJXS1gWH5X3YuHJFT55DqEs4lstcSUaI1rQuM3r6Qsl6qcC/Cgy0tBA==\n";

// Key A's signature with the minisign tool's own trusted comment (no version, no target).
inline constexpr std::string_view kToolDefaultCommentByA =
    "untrusted comment: signature from minisign secret key\n"
    "RUQ+EJ1Stkkc0diIwPG7HmKi7Z4FuXLTf5DbkVTZ9dR/ysgWILFzF3WyKK267GWIHiUwZ7/d69ysG6GGt2lYCoQ2QgFhgZii4gg=\n"
    "trusted comment: timestamp:1765000000\tfile:pkg\tprehashed\n"
    "xfe0IZi3lSBtNtwtALC3Vscn7pp7+v0A+9PJlNhZSdSnrsYL9Vc9WeiYaKf5idqmJqjZPFguxfCgcXsrtmILBw==\n";

}  // namespace marivane::shell::fixtures
