#pragma once
// The updater's own texts: error replies and its diagnostic tag.
#include <string>
#include <string_view>

namespace marivane::shell::updater_texts {

inline constexpr std::string_view kLogTag = "[Updater]";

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

// Handles and installation.
inline constexpr std::string_view kHandleArgument = "expected the update's `handle` (a number returned by check)";
inline constexpr std::string_view kUnknownHandle = "no pending update has this handle";
inline constexpr std::string_view kNotDownloaded = "the update has not been downloaded yet";
inline constexpr std::string_view kInstallFailedPrefix = "failed to install the update: ";

}  // namespace marivane::shell::updater_texts
