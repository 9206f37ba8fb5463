#pragma once
// The one stored credential's fixed identity and the limits checked before each store call.
#include <optional>
#include <string>
#include <string_view>

namespace marivane {

inline constexpr std::string_view kCredentialService = "marivane.desktop.agent";
inline constexpr std::string_view kCredentialAccount = "auth_token";

struct CredentialIdentity {
    std::string service;
    std::string account;
    std::string target;        // account + "." + service
    std::string user;          // the account
    std::string target_alias;  // empty
    std::string comment;       // informative only
};

// The identity every call uses.
CredentialIdentity auth_token_identity();

// Limits of the Windows credential record, applied on every platform so that a token
// accepted here can always be stored by the Windows build too.
inline constexpr std::size_t kUserLimitBytes = 513;
inline constexpr std::size_t kTargetLimitBytes = 32767;
inline constexpr std::size_t kTargetAliasLimitBytes = 256;
inline constexpr std::size_t kCommentLimitBytes = 256;
inline constexpr std::size_t kPasswordLimitBytes = 2560;  // UTF-16 bytes: 1,280 code units

// The error text of the first limit the identity exceeds, if any (lengths in UTF-8 bytes).
std::optional<std::string> check_identity_limits(const CredentialIdentity& identity);

// The error text when a token of `utf16_units` code units is over the password limit.
std::optional<std::string> check_password_limit(std::size_t utf16_units);

}  // namespace marivane
