// The updater against the local backend's feed: this platform's HTTP client (libcurl or
// WinHTTP) over loopback, packages signed by the minisign tool, real signature checks.
// The feed is started by the feed_fixture.mjs ctest fixture; MARIVANE_FEED_INFO names its info file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "shell/updater/http_client.h"
#include "shell/updater/package_installer.h"
#include "shell/updater/updater_plugin.h"
#include "shell/updater/updater_texts.h"
#include "recording_installer.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;
using nlohmann::json;

// A file that cannot be opened reads as an empty string; callers that care check for that.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The separator follows the directory's own style, judged by whether it contains a backslash,
// rather than the platform the test was built for.
std::string join(const std::string& dir, const std::string& name) {
    const char sep = dir.find('\\') != std::string::npos ? '\\' : '/';
    return dir + sep + name;
}

// The parsed answer of a command: its result when ok is true, the error text otherwise.
struct Reply {
    bool ok;
    json value;
};

// Runs the updater's commands against a live feed. The feed's mode and its published manifest live
// outside the process and outlast a test, so each test sets what it needs and the mode is put back
// to normal on both sides of it.
class FeedTest : public ::testing::Test {
protected:
    // Runs once for the suite. If the variable is unset or the file is empty, info_ stays null and
    // SetUp skips each test.
    static void SetUpTestSuite() {
        const char* path = std::getenv("MARIVANE_FEED_INFO");
        if (path == nullptr) return;
        const std::string text = read_file(path);
        if (!text.empty()) info_ = json::parse(text);
    }

    void SetUp() override {
        if (info_.is_null()) GTEST_SKIP() << "no update feed: run through ctest, whose fixture starts the local backend";
        set_mode("normal");
    }

    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there is no feed address to post to.
        if (!info_.is_null()) set_mode("normal");
    }

    void set_mode(const std::string& mode) {
        HttpRequest post{"POST", info_["url"].get<std::string>() + "/__dev/feed-mode",
                          {{"Content-Type", "application/json"}, {"X-Dev-Secret", info_["devSecret"].get<std::string>()}},
                         json{{"mode", mode}}.dump()};
        auto answer = make_platform_http_client()->send(post);
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(answer) << answer.error();
        ASSERT_EQ(answer.value().status, 200) << answer.value().body;
    }

    // Publishes one of the fixture's manifest variants as the feed's latest.json.
    void publish(const std::string& variant) {
        const std::string text = read_file(join(info_["manifestsDir"], variant + ".json"));
        ASSERT_FALSE(text.empty()) << variant;
        // The temporary stream closes at the end of this statement, so the manifest is fully
        // written before the next request can ask for it.
        std::ofstream(join(info_["updatesDir"], "latest.json"), std::ios::binary | std::ios::trunc) << text;
    }

    // The local backend speaks plain http, which only the test executable's settings allow.
    std::map<std::string, BuiltinHandler> commands(std::string endpoint = {}) {
        if (endpoint.empty()) endpoint = info_["url"].get<std::string>() + "/updates/latest.json";
        // The updater believes it is version 0.1.2. The installer keeps a reference to installs_,
        // so the returned commands must not outlive the fixture.
        return updater_commands(UpdaterSettings{endpoint, info_["pubkey"], "0.1.2", false}, platform_update_target(),
                                make_platform_http_client(), std::make_unique<RecordingInstaller>(installs_));
    }

    static Reply call(std::map<std::string, BuiltinHandler>& commands, const std::string& name, const json& args = json::object()) {
        std::vector<CommandReply> replies;
        // The reply is collected in a local vector and read right after the call, so a handler has
        // to answer before it returns, and exactly once.
        commands.at(name)(args, [&](CommandReply r) { replies.push_back(std::move(r)); });
        EXPECT_EQ(replies.size(), 1u);
        // EXPECT does not stop the helper, so an absent reply is turned into a failed one instead
        // of indexing an empty vector.
        if (replies.empty()) return {false, nullptr};
        return {replies[0].ok, json::parse(replies[0].json)};
    }

    // Check, then download and install what the check found; the first failure's reply.
    Reply check_and_install() {
        auto cmds = commands();
        const auto check = call(cmds, "check");
        // A successful check without an update has a null value and is returned as it is, with ok
        // still true.
        if (!check.ok || !check.value.is_object()) return check;
        // The handle goes back to the same set of commands that issued it.
        return call(cmds, "download_and_install", {{"handle", check.value["handle"]}});
    }

    static inline json info_;
    Installs installs_;
};

TEST_F(FeedTest, NoUpdateWhenTheFeedSays204OrOffersOurVersion) {
    // The fixture's packages are made for one platform; on another one the later results would
    // mean nothing.
    ASSERT_EQ(info_["platform"], platform_update_target().platform_key());
    publish("newer");
    // A newer version is already published, so a null answer here can only come from the feed's
    // mode.
    set_mode("no-update");
    auto cmds = commands();
    auto reply = call(cmds, "check");
    EXPECT_TRUE(reply.ok && reply.value.is_null()) << reply.value;

    set_mode("normal");
    publish("same");
    reply = call(cmds, "check");
    EXPECT_TRUE(reply.ok && reply.value.is_null()) << reply.value;
}

TEST_F(FeedTest, NewerSignedVersionIsFoundDownloadedVerifiedAndInstalled) {
    for (const char* variant : {"newer", "legacy", "direct"}) {
        // Assigning in place empties the record between variants, so the counts below are for one
        // variant only.
        installs_ = {};
        publish(variant);
        auto cmds = commands();
        const auto check = call(cmds, "check");
        ASSERT_TRUE(check.ok) << variant << ": " << check.value;
        EXPECT_EQ(check.value["version"], info_["version"]) << variant;
        EXPECT_EQ(check.value["currentVersion"], "0.1.2");
        const auto install = call(cmds, "download_and_install", {{"handle", check.value["handle"]}});
        ASSERT_TRUE(install.ok) << variant << ": " << install.value;
        ASSERT_EQ(installs_.installed.size(), 1u) << variant;
        // Compares the whole package, so a download that was cut short or altered would show.
        EXPECT_EQ(installs_.installed[0].bytes, read_file(info_["packageFile"])) << variant;
        EXPECT_EQ(installs_.finished, 1) << variant;
    }
}

TEST_F(FeedTest, PackagesThatFailTheSignatureCheckAreRefused) {
    const std::string verify(texts::kVerifyFailedPrefix);
    // The expected text is the general prefix followed by the specific reason, and it is compared
    // in full.
    const std::pair<const char*, std::string> cases[] = {
        {"tampered", verify + std::string(texts::kTampered)},
        {"other-key", verify + std::string(texts::kOtherKey)},
    };
    for (const auto& [variant, error] : cases) {
        publish(variant);
        const auto reply = check_and_install();
        EXPECT_FALSE(reply.ok) << variant;
        EXPECT_EQ(reply.value, error) << variant;
    }
    // Checked after both variants: neither may have reached the installer, not even its finishing
    // step.
    EXPECT_TRUE(installs_.installed.empty());
    EXPECT_EQ(installs_.finished, 0);
}

// Packages signed with the right key but for another version or platform: refused at the check,
// before any download, however new the manifest says they are.
TEST_F(FeedTest, SignedPackagesOfferedAsAnotherReleaseAreRefused) {
    const std::string platform = info_["platform"];
    // Picks whichever of the two platforms the test is not running on, so the mismatch is real on
    // both.
    const std::string other = platform.starts_with("windows") ? "linux-x86_64" : "windows-x86_64";
    const std::string another(texts::kSignedForAnotherReleasePrefix);
    // The message quotes both identities. On Linux the rollback case reads: signed as "marivane
    // 0.1.0 linux-x86_64", offered as "marivane 99.0.0 linux-x86_64".
    const std::pair<const char*, std::string> cases[] = {
        {"rollback", another + "signed as \"marivane 0.1.0 " + platform + "\", offered as \"marivane 99.0.0 " + platform + "\""},
        {"other-platform", another + "signed as \"marivane 0.2.0 " + other + "\", offered as \"marivane 0.2.0 " + platform + "\""},
    };
    for (const auto& [variant, error] : cases) {
        publish(variant);
        auto cmds = commands();
        const auto reply = call(cmds, "check");
        EXPECT_FALSE(reply.ok) << variant;
        EXPECT_EQ(reply.value, error) << variant;
    }
    EXPECT_TRUE(installs_.installed.empty());
}

TEST_F(FeedTest, BrokenFeedAnswersFailTheCheckWithTheUpdaterTexts) {
    // The published manifest is good, so each failure below comes from the mode alone.
    publish("newer");
    const std::pair<const char*, std::string> cases[] = {
        {"missing-url", std::string(texts::kUrlMissing)},
        {"missing-signature", std::string(texts::kSignatureMissing)},
        {"not-json", std::string(texts::kDeserializePrefix)},
        {"error", std::string(texts::kNoSuccessStatus)},
    };
    for (const auto& [mode, error] : cases) {
        set_mode(mode);
        auto cmds = commands();
        const auto reply = call(cmds, "check");
        // Has to stop here: a successful reply may hold an object or null, and reading that as a
        // string would throw.
        ASSERT_FALSE(reply.ok) << mode;
        EXPECT_TRUE(reply.value.get<std::string>().starts_with(error)) << mode << ": " << reply.value;
    }
    // Nothing listens on port 9 of loopback.
    auto cmds = commands("http://127.0.0.1:9/updates/latest.json");
    const auto reply = call(cmds, "check");
    ASSERT_FALSE(reply.ok);
    // A refused connection has its own prefix, distinct from the one for a server that answers
    // with an error status.
    EXPECT_TRUE(reply.value.get<std::string>().starts_with(texts::kFetchFailedPrefix)) << reply.value;
}

}  // namespace
}  // namespace marivane::shell
