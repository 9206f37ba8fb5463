#pragma once
// The updater's work behind its commands: check the feed, download and verify, install.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "http_client.h"
#include "minisign.h"
#include "package_installer.h"
#include "release_manifest.h"
#include "update_target.h"
#include "updater_plugin.h"

namespace marivane::shell {

struct UpdateDescription {
    int handle = 0;
    std::string version;
    std::string current_version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
};

// Safe to call from several threads; network work happens outside the lock.
class UpdaterService {
public:
    UpdaterService(UpdaterSettings settings, UpdateTarget target, std::unique_ptr<HttpClient> http,
                   std::unique_ptr<PackageInstaller> installer);

    // Nothing when the feed offers no newer version.
    Result<std::optional<UpdateDescription>> check();
    // Downloads the update's package and verifies its signature; keeps it for install().
    Result<Unit> download(int handle);
    // Installs a package that download() verified.
    Result<Unit> install(int handle);
    Result<Unit> download_and_install(int handle);
    // After a successful install, before its reply: hands the process over to the new version.
    void finish_install();

private:
    struct Pending {
        ReleaseManifest manifest;
        MinisignPublicKey key;
        MinisignSignature signature;  // its trusted comment checked against the manifest
        std::optional<std::string> package;  // verified bytes once downloaded
    };

    Result<Pending> signed_offer(ReleaseManifest manifest) const;
    Result<std::string> fetch_verified(const Pending& offer);
    // True (and said once in the log) when the organisation updates this installation.
    bool managed_by_organisation();

    const UpdaterSettings settings_;
    const UpdateTarget target_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<PackageInstaller> installer_;
    std::mutex mutex_;
    std::mutex install_mutex_;
    int next_handle_ = 1;
    std::map<int, Pending> pending_;
    bool managed_logged_ = false;
};

}  // namespace marivane::shell
