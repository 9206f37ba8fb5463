#include "credential_identity.h"

#include "credential_texts.h"

#ifndef MARIVANE_AGENT_VERSION
#define MARIVANE_AGENT_VERSION "0.0.0"
#endif

namespace marivane {

namespace {

std::string too_long(std::string_view name, std::size_t limit) {
    using namespace credential_texts;
    std::string text{kTooLongPrefix};
    text += name;
    text += kTooLongMiddle;
    text += std::to_string(limit);
    text += kTooLongSuffix;
    return text;
}

}  // namespace

CredentialIdentity auth_token_identity() {
    CredentialIdentity id;
    id.service = kCredentialService;
    id.account = kCredentialAccount;
    id.target = id.account + "." + id.service;
    id.user = id.account;
    id.comment = "Marivane desktop agent " MARIVANE_AGENT_VERSION " sign-in token (service " + id.service +
                 ", account " + id.account + ")";
    return id;
}

std::optional<std::string> check_identity_limits(const CredentialIdentity& identity) {
    if (identity.user.size() > kUserLimitBytes) return too_long("user", kUserLimitBytes);
    if (identity.target.empty()) return std::string{credential_texts::kEmptyTarget};
    if (identity.target.size() > kTargetLimitBytes) return too_long("target", kTargetLimitBytes);
    if (identity.target_alias.size() > kTargetAliasLimitBytes) return too_long("target alias", kTargetAliasLimitBytes);
    if (identity.comment.size() > kCommentLimitBytes) return too_long("comment", kCommentLimitBytes);
    return std::nullopt;
}

std::optional<std::string> check_password_limit(std::size_t utf16_units) {
    if (utf16_units * 2 > kPasswordLimitBytes) return too_long("password", kPasswordLimitBytes);
    return std::nullopt;
}

}  // namespace marivane
