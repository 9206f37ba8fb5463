#pragma once
// The updater's own texts: error replies and its diagnostic tag.
#include <cstddef>
#include <string>
#include <string_view>

namespace marivane::shell::updater_texts {

inline constexpr std::string_view kLogTag = "[Updater]";
// An installation the organisation's IT updates (read-only folder or policy): no self-update.
inline constexpr std::string_view kManagedByOrganisation = "Updates are managed by your organisation";

// Release manifest check.
inline constexpr std::string_view kNoSuccessStatus = "update endpoint did not respond with a successful status code";
inline constexpr std::string_view kUrlMissing = "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureMissing = "the `signature` field was not set on the updater response";
inline constexpr std::string_view kDeserializePrefix = "failed to deserialize update response: ";
inline constexpr std::string_view kFetchFailedPrefix = "failed to fetch the update manifest: ";

inline std::string platform_missing(std::string_view key) {
    return "the platform `" + std::string(key) + "` was not found on the updater response";
}

// Package download and signature check.
inline constexpr std::string_view kDownloadFailedPrefix = "failed to download the update: ";
inline constexpr std::string_view kDownloadStatusPrefix = "the update server answered with status ";
inline constexpr std::string_view kVerifyFailedPrefix = "the update's signature did not verify: ";
inline constexpr std::string_view kNoPublicKey = "no public key is configured for updates";
inline constexpr std::string_view kPublicKeyInvalidPrefix = "the configured update public key is invalid: ";
inline constexpr std::string_view kSignatureInvalidPrefix = "the update's signature is malformed: ";
inline constexpr std::string_view kOtherKey = "the signature was made by another key";
inline constexpr std::string_view kTampered = "the package does not match its signature";
inline constexpr std::string_view kTrustedCommentForged = "the signature's trusted comment does not match its signature";
// The signed trusted comment names another version or target than the manifest offers (an
// old, correctly signed package advertised as a newer version, or another platform's).
inline constexpr std::string_view kSignedForAnotherReleasePrefix = "the signature is for another release: ";

// Transport rules for the manifest and the package.
inline constexpr std::string_view kHttpsOnlyPrefix = "a release build fetches updates over https only: ";
inline constexpr std::string_view kDowngradeRedirectPrefix = "refused a redirect from https to plain http: ";
inline constexpr std::string_view kUnsupportedSchemePrefix = "only http and https addresses are fetched: ";
inline constexpr std::string_view kTooManyRedirects = "too many redirects";
inline constexpr std::string_view kRedirectWithoutLocation = "a redirect answer without a Location header";
inline constexpr std::string_view kBodyTooLargePrefix = "the answer is larger than the limit of ";

inline std::string body_too_large(size_t limit) { return std::string(kBodyTooLargePrefix) + std::to_string(limit) + " bytes"; }

// Handles and installation.
inline constexpr std::string_view kHandleArgument = "expected the update's `handle` (a number returned by check)";
inline constexpr std::string_view kUnknownHandle = "no pending update has this handle";
inline constexpr std::string_view kNotDownloaded = "the update has not been downloaded yet";
inline constexpr std::string_view kInstallFailedPrefix = "failed to install the update: ";

}  // namespace marivane::shell::updater_texts
