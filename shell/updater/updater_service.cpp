/*
 * Takes an update from the feed to an installed package, with an integer handle tying the steps
 * together. check() fetches the manifest, compares versions, has signed_offer() prove which
 * release is meant and stores the offer in pending_. download() adds the verified bytes to that
 * entry, and install() hands them to the installer and drops the entry; finish_install() belongs
 * after a successful install. mutex_ guards pending_, next_handle_ and managed_logged_, and it is
 * released before network requests and before the installer runs.
 */
#include "updater_service.h"

#include <iostream>

#include "base64.h"
#include "update_target.h"
#include "minisign.h"
#include "update_fetch.h"
#include "updater_texts.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;

std::string text(std::string_view prefix, std::string_view cause) { return std::string(prefix) + std::string(cause); }

bool is_success(long status) { return status >= 200 && status < 300; }

void log_line(const std::string& line) { std::cerr << texts::kLogTag << ' ' << line << std::endl; }

// Decodes the Base64 layer first and then parses the key file's text inside it. An empty setting
// has its own error, so a build without a key is told apart from one with a damaged key.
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

bool UpdaterService::managed_by_organisation() {
    if (!installer_->updates_managed_by_organisation()) return false;
    // The installer is asked before the lock is taken, since its answer may need system calls. The
    // lock covers just the flag, so threads arriving together still log one line.
    std::lock_guard lock(mutex_);
    if (!managed_logged_) log_line(std::string(texts::kManagedByOrganisation));
    managed_logged_ = true;
    return true;
}

Result<std::optional<UpdateDescription>> UpdaterService::check() {
    // Nothing is asked of the feed: to the page there is simply no update.
    if (managed_by_organisation()) return std::optional<UpdateDescription>{};
    HttpRequest request;
    request.url = fill_endpoint_placeholders(settings_.endpoint, settings_.current_version, target_);
    request.headers = {{"Accept", "application/json"},
                       {"User-Agent", "marivane-desktop-agent/" + settings_.current_version}};
    request.max_body_bytes = kMaxManifestBytes;
    auto response = fetch_following_redirects(*http_, request, settings_.https_only);
    if (!response) return Error{text(texts::kFetchFailedPrefix, response.error())};
    const long status = response.value().status;
    // Must come before the success test: 204 is also in the 2xx range, but it has no body, and
    // parsing that as a manifest would turn "no update" into an error.
    if (status == 204) return std::optional<UpdateDescription>{};
    if (!is_success(status)) {
        log_line(std::string(texts::kNoSuccessStatus) + " (" + std::to_string(status) + ")");
        return Error{std::string(texts::kNoSuccessStatus)};
    }
    auto manifest = parse_release_manifest(response.value().body, target_.platform_key());
    if (!manifest) return Error{manifest.error()};

    const auto current = parse_semantic_version(settings_.current_version);
    if (!current) return Error{"the agent's own version is not a semantic version: " + settings_.current_version};
    // An equal or older version is no update. With 1.4.0 running, a manifest for 1.4.0 ends here
    // and its signature is not looked at.
    if (!(manifest.value().version > *current)) return std::optional<UpdateDescription>{};

    // The manifest's version is only a claim; the offer stands once the signer's trusted comment
    // names the same version, which is then also newer than ours.
    auto offer = signed_offer(std::move(manifest.value()));
    if (!offer) {
        log_line(offer.error());
        return Error{offer.error()};
    }

    UpdateDescription description;
    description.version = offer.value().manifest.version_text;
    description.current_version = settings_.current_version;
    description.notes = offer.value().manifest.notes;
    description.pub_date = offer.value().manifest.pub_date;
    std::lock_guard lock(mutex_);
    // Handles start at 1 and are not reused. Each check that finds an update adds its own entry,
    // even for a version already offered, so handles given out earlier stay valid.
    description.handle = next_handle_++;
    pending_.emplace(description.handle, std::move(offer.value()));
    return std::optional<UpdateDescription>(std::move(description));
}

// Proves the offer before any package is downloaded. The trusted comment is verified with the
// configured key first and compared afterwards, because until then its text proves nothing. The
// comparison is exact and covers version and platform key, so a genuine signature for another
// release or platform is refused. The key and signature travel in the result, and fetch_verified()
// checks the package against the same pair.
Result<UpdaterService::Pending> UpdaterService::signed_offer(ReleaseManifest manifest) const {
    auto key = configured_key(settings_.pubkey_base64);
    if (!key) return Error{key.error()};
    const auto signature_text = base64_decode(manifest.signature);
    if (!signature_text) return Error{text(texts::kSignatureInvalidPrefix, "not Base64")};
    auto signature = parse_minisign_signature(*signature_text);
    if (!signature) return Error{text(texts::kSignatureInvalidPrefix, signature.error())};
    auto vouched = verify_minisign_trusted_comment(key.value(), signature.value());
    if (!vouched) return Error{text(texts::kVerifyFailedPrefix, vouched.error())};
    const std::string expected = release_trusted_comment(manifest.version_text, target_.platform_key());
    if (signature.value().trusted_comment != expected) {
        return Error{text(texts::kSignedForAnotherReleasePrefix,
                          "signed as \"" + signature.value().trusted_comment + "\", offered as \"" + expected + "\"")};
    }
    return Pending{std::move(manifest), key.value(), std::move(signature.value()), std::nullopt};
}

Result<std::string> UpdaterService::fetch_verified(const Pending& offer) {
    HttpRequest request;
    request.url = offer.manifest.url;
    request.headers = {{"Accept", "application/octet-stream"},
                       {"User-Agent", "marivane-desktop-agent/" + settings_.current_version}};
    request.max_body_bytes = settings_.max_package_bytes;
    auto response = fetch_following_redirects(*http_, request, settings_.https_only);
    if (!response) return Error{text(texts::kDownloadFailedPrefix, response.error())};
    if (!is_success(response.value().status)) {
        return Error{text(texts::kDownloadFailedPrefix,
                          std::string(texts::kDownloadStatusPrefix) + std::to_string(response.value().status))};
    }
    // The bytes leave this method only after the signature matches the whole body, so whatever
    // download() stores in an entry has been verified.
    auto verified = verify_minisign(offer.key, offer.signature, response.value().body);
    if (!verified) {
        log_line(text(texts::kVerifyFailedPrefix, verified.error()) + " (" + offer.manifest.url + ")");
        return Error{text(texts::kVerifyFailedPrefix, verified.error())};
    }
    return std::move(response.value().body);
}

Result<Unit> UpdaterService::download(int handle) {
    if (managed_by_organisation()) return Error{std::string(texts::kManagedByOrganisation)};
    std::optional<Pending> offer;
    {
        // Works on a copy because the request runs without the lock: install() on another thread
        // may erase the entry meanwhile, which would leave a reference dangling.
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(handle);
        if (it == pending_.end()) return Error{std::string(texts::kUnknownHandle)};
        // Without a package downloaded before: a second download copies no bytes under the lock.
        const Pending& held = it->second;
        offer.emplace(Pending{held.manifest, held.key, held.signature, std::nullopt});
    }
    auto bytes = fetch_verified(*offer);
    if (!bytes) return Error{bytes.error()};
    std::lock_guard lock(mutex_);
    // Looked up again because the entry may have been installed and erased during the download;
    // the bytes are then dropped and the handle is reported as unknown.
    const auto it = pending_.find(handle);
    if (it == pending_.end()) return Error{std::string(texts::kUnknownHandle)};
    it->second.package = std::move(bytes.value());
    return Unit{};
}

Result<Unit> UpdaterService::install(int handle) {
    if (managed_by_organisation()) return Error{std::string(texts::kManagedByOrganisation)};
    VerifiedPackage package;
    {
        // The package is copied under the lock, so a download() that replaces the entry's bytes
        // later cannot change what is being installed.
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(handle);
        if (it == pending_.end()) return Error{std::string(texts::kUnknownHandle)};
        if (!it->second.package) return Error{std::string(texts::kNotDownloaded)};
        package = VerifiedPackage{it->second.manifest.version_text, it->second.manifest.url, *it->second.package};
    }
    // Lets one installation run at a time without blocking check() or download(). Lock order is
    // install_mutex_ first, then mutex_ below; the earlier use of mutex_ has already ended. Taking
    // install_mutex_ while holding mutex_ elsewhere could deadlock.
    std::lock_guard install_lock(install_mutex_);
    auto installed = installer_->install(package);
    if (!installed) return Error{text(texts::kInstallFailedPrefix, installed.error())};
    log_line("installed version " + package.version);
    // Erased on success only. After a failure the entry keeps its verified bytes, so install() can
    // be tried again without another download.
    std::lock_guard lock(mutex_);
    pending_.erase(handle);
    return Unit{};
}

Result<Unit> UpdaterService::download_and_install(int handle) {
    auto downloaded = download(handle);
    if (!downloaded) return downloaded;
    return install(handle);
}

void UpdaterService::finish_install() { installer_->finish(); }

}  // namespace marivane::shell
