/*
 * Fetches a release manifest, downloads the package it names, verifies its minisign signature and
 * hands it to the installer. check() files a newer release in pending_ under a fresh handle;
 * download() stores verified bytes in that entry, and install() needs them there and drops the
 * entry once the installer succeeds. finish_install() is a separate last step for the caller.
 * mutex_ guards pending_ and the handle counter and is not held during network or installer work,
 * so other commands can proceed; install_mutex_ lets one installation run at a time.
 */
#include "updater_service.h"

#include <iostream>

#include "base64.h"
#include "endpoint_placeholders.h"
#include "minisign.h"
#include "updater_texts.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;

std::string text(std::string_view prefix, std::string_view cause) { return std::string(prefix) + std::string(cause); }

bool is_success(long status) { return status >= 200 && status < 300; }

void log_line(const std::string& line) { std::cerr << texts::kLogTag << ' ' << line << std::endl; }

// Each failure has its own text: no key configured, outer Base64 broken, or key file text rejected
// by the parser.
Result<MinisignPublicKey> configured_key(const std::string& pubkey_base64) {
    if (pubkey_base64.empty()) return Error{std::string(texts::kNoPublicKey)};
    const auto key_text = base64_decode(pubkey_base64);
    if (!key_text) return Error{text(texts::kPublicKeyInvalidPrefix, "not Base64")};
    auto key = parse_minisign_public_key(*key_text);
    if (!key) return Error{text(texts::kPublicKeyInvalidPrefix, key.error())};
    return key;
}

}  // namespace

UpdaterService::UpdaterService(UpdaterSettings settings, UpdateTarget target, std::unique_ptr<HttpClient> http,
                               std::unique_ptr<PackageInstaller> installer)
    : settings_(std::move(settings)),
      target_(std::move(target)),
      http_(std::move(http)),
      installer_(std::move(installer)) {}

Result<std::optional<UpdateDescription>> UpdaterService::check() {
    HttpRequest request;
    request.url = fill_endpoint_placeholders(settings_.endpoint, settings_.current_version, target_);
    request.headers = {{"Accept", "application/json"},
                       {"User-Agent", "marivane-desktop-agent/" + settings_.current_version}};
    auto response = http_->send(request);
    if (!response) return Error{text(texts::kFetchFailedPrefix, response.error())};
    const long status = response.value().status;
    // 204 means no update and is handled before the general success test, since it is also a 2xx
    // status but has no manifest to parse.
    if (status == 204) return std::optional<UpdateDescription>{};
    if (!is_success(status)) {
        log_line(std::string(texts::kNoSuccessStatus) + " (" + std::to_string(status) + ")");
        return Error{std::string(texts::kNoSuccessStatus)};
    }
    auto manifest = parse_release_manifest(response.value().body, target_.platform_key());
    if (!manifest) return Error{manifest.error()};

    const auto current = parse_semantic_version(settings_.current_version);
    if (!current) return Error{"the agent's own version is not a semantic version: " + settings_.current_version};
    // The manifest must be strictly newer: with 0.1.2 running, 0.1.2 and 0.1.1 both give no
    // update.
    if (!(manifest.value().version > *current)) return std::optional<UpdateDescription>{};

    UpdateDescription description;
    description.version = manifest.value().version_text;
    description.current_version = settings_.current_version;
    description.notes = manifest.value().notes;
    description.pub_date = manifest.value().pub_date;
    std::lock_guard lock(mutex_);
    description.handle = next_handle_++;
    // The manifest is moved last, after the description has copied its fields from it.
    pending_.emplace(description.handle, Pending{std::move(manifest.value()), std::nullopt});
    return std::optional<UpdateDescription>(std::move(description));
}

// Returns bytes only after verify_minisign has accepted them, so whatever download() stores has
// passed the check.
Result<std::string> UpdaterService::fetch_verified(const ReleaseManifest& manifest) {
    // The key and the signature are checked before the download, so a broken setting costs no traffic.
    auto key = configured_key(settings_.pubkey_base64);
    if (!key) return Error{key.error()};
    const auto signature_text = base64_decode(manifest.signature);
    if (!signature_text) return Error{text(texts::kSignatureInvalidPrefix, "not Base64")};
    auto signature = parse_minisign_signature(*signature_text);
    if (!signature) return Error{text(texts::kSignatureInvalidPrefix, signature.error())};

    HttpRequest request;
    request.url = manifest.url;
    request.headers = {{"Accept", "application/octet-stream"},
                       {"User-Agent", "marivane-desktop-agent/" + settings_.current_version}};
    auto response = http_->send(request);
    if (!response) return Error{text(texts::kDownloadFailedPrefix, response.error())};
    if (!is_success(response.value().status)) {
        return Error{text(texts::kDownloadFailedPrefix,
                          std::string(texts::kDownloadStatusPrefix) + std::to_string(response.value().status))};
    }
    auto verified = verify_minisign(key.value(), signature.value(), response.value().body);
    if (!verified) {
        // The log line adds the package URL, which the reply leaves out.
        log_line(text(texts::kVerifyFailedPrefix, verified.error()) + " (" + manifest.url + ")");
        return Error{text(texts::kVerifyFailedPrefix, verified.error())};
    }
    return std::move(response.value().body);
}

Result<Unit> UpdaterService::download(int handle) {
    ReleaseManifest manifest;
    {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(handle);
        if (it == pending_.end()) return Error{std::string(texts::kUnknownHandle)};
        // A copy lets the lock go before the slow transfer.
        manifest = it->second.manifest;
    }
    auto bytes = fetch_verified(manifest);
    if (!bytes) return Error{bytes.error()};
    std::lock_guard lock(mutex_);
    // The entry is looked up again because an install may have erased it while the lock was free;
    // the old iterator could dangle.
    const auto it = pending_.find(handle);
    if (it == pending_.end()) return Error{std::string(texts::kUnknownHandle)};
    it->second.package = std::move(bytes.value());
    return Unit{};
}

Result<Unit> UpdaterService::install(int handle) {
    VerifiedPackage package;
    {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(handle);
        if (it == pending_.end()) return Error{std::string(texts::kUnknownHandle)};
        if (!it->second.package) return Error{std::string(texts::kNotDownloaded)};
        package = VerifiedPackage{it->second.manifest.version_text, it->second.manifest.url, *it->second.package};
    }
    // Taken only after mutex_ is released. Below, mutex_ is taken while this one is held, so no
    // path may wait for install_mutex_ while holding mutex_, or two threads could deadlock.
    std::lock_guard install_lock(install_mutex_);
    auto installed = installer_->install(package);
    if (!installed) return Error{text(texts::kInstallFailedPrefix, installed.error())};
    log_line("installed version " + package.version);
    std::lock_guard lock(mutex_);
    // Reached only on success, so after a failed install the handle and its package remain for
    // another try.
    pending_.erase(handle);
    return Unit{};
}

// A failed download returns its own error and never reaches the installer; otherwise the package
// passes to install() through pending_.
Result<Unit> UpdaterService::download_and_install(int handle) {
    auto downloaded = download(handle);
    if (!downloaded) return downloaded;
    return install(handle);
}

// Kept apart from install() so that the caller can send its reply before the hand-over.
void UpdaterService::finish_install() { installer_->finish(); }

}  // namespace marivane::shell
