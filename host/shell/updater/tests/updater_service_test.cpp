// The updater's commands end to end with a scripted HTTP client and a recording installer.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "../http_client.h"
#include "../package_installer.h"
#include "../updater_plugin.h"
#include "../updater_texts.h"
#include "minisign_fixtures.h"
#include "recording_installer.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;
using nlohmann::json;

// The endpoint with its placeholders; kManifestUrl is what it must become for target linux, arch
// x86_64 and version 0.1.2, the values commands() passes in.
constexpr const char* kEndpoint = "https://releases.test/{{target}}/{{arch}}/latest.json?from={{current_version}}";
constexpr const char* kManifestUrl = "https://releases.test/linux/x86_64/latest.json?from=0.1.2";
constexpr const char* kPackageUrl = "https://releases.test/files/agent-0.2.0";

// Encodes three bytes as four characters and pads the last group: "M" gives "TQ==" and "Ma" gives
// "TWE=".
std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// State shared between a test and its HTTP client: the test sets answers, and the client appends
// each requested URL to asked, failed requests included.
struct Exchange {
    std::map<std::string, Result<HttpResponse>> answers;  // by URL
    std::vector<std::string> asked;
};

// Holds only a reference, so the test can change the answers after the client has been handed to
// the commands; the Exchange must outlive it.
class ScriptedHttp final : public HttpClient {
public:
    explicit ScriptedHttp(Exchange& exchange) : exchange_(exchange) {}
    Result<HttpResponse> send(const HttpRequest& request) override {
        exchange_.asked.push_back(request.url);
        const auto it = exchange_.answers.find(request.url);
        // A URL without an answer stands for an unreachable host; CheckFailsWithTheUpdaterTexts
        // expects this exact text after the fetch prefix.
        if (it == exchange_.answers.end()) return Error{"Could not resolve host"};
        return it->second;
    }

private:
    Exchange& exchange_;
};

// Builds a manifest with one platform entry, linux-x86_64, matching the target in commands(). The
// signature file's text is Base64-encoded because the service decodes it before parsing.
std::string manifest(const std::string& version, std::string_view signature_file) {
    return json{{"version", version},
                {"notes", "Faster sync"},
                {"pub_date", "2026-12-01T10:00:00.000Z"},
                {"platforms", {{"linux-x86_64", {{"url", kPackageUrl}, {"signature", base64(signature_file)}}}}}}
        .dump();
}

struct Reply {
    bool ok;
    json value;
};

// Every commands() call builds a new set of handlers, but all of them share the fixture's exchange
// and installs, so recorded requests and installs add up over the cases of one test.
class UpdaterCommands : public ::testing::Test {
protected:
    // The key file's text is encoded here, so callers pass plain text; an empty string stays empty
    // and reaches the no-public-key branch.
    std::map<std::string, BuiltinHandler> commands(std::string_view pubkey = fixtures::kKeyA) {
        return updater_commands(UpdaterSettings{kEndpoint, base64(pubkey), "0.1.2"},
                                UpdateTarget{"linux", "x86_64", "executable"}, std::make_unique<ScriptedHttp>(exchange),
                                std::make_unique<RecordingInstaller>(installs));
    }

    static Reply call(std::map<std::string, BuiltinHandler>& commands, const std::string& name, const json& args = json::object()) {
        std::vector<CommandReply> replies;
        // The sink captures replies by reference and they are counted right after the call, so a
        // handler has to reply before it returns.
        commands.at(name)(args, [&](CommandReply r) { replies.push_back(std::move(r)); });
        EXPECT_EQ(replies.size(), 1u) << name << " must reply exactly once";
        if (replies.empty()) return {false, nullptr};
        return {replies[0].ok, json::parse(replies[0].json)};
    }

    void serve_manifest(long status, std::string body) { exchange.answers.insert_or_assign(kManifestUrl, HttpResponse{status, std::move(body)}); }
    void serve_package(std::string bytes) { exchange.answers.insert_or_assign(kPackageUrl, HttpResponse{200, std::move(bytes)}); }

    Exchange exchange;
    Installs installs;
};

// Only a strictly greater version is an update. 0.1.2-rc.1 sorts before 0.1.2, and build metadata
// does not count, so 0.1.2+7 equals 0.1.2.
TEST_F(UpdaterCommands, CheckAnswersNullWhenNothingIsNewer) {
    struct Case {
        const char* name;
        long status;
        std::string body;
    };
    const Case cases[] = {
        {"204", 204, ""},
        {"same version", 200, manifest("0.1.2", fixtures::kPrehashedByA)},
        {"older version", 200, manifest("0.1.1", fixtures::kPrehashedByA)},
        {"pre-release of ours", 200, manifest("0.1.2-rc.1", fixtures::kPrehashedByA)},
        {"same version with build metadata", 200, manifest("0.1.2+7", fixtures::kPrehashedByA)},
    };
    for (const auto& c : cases) {
        auto cmds = commands();
        serve_manifest(c.status, c.body);
        const auto reply = call(cmds, "check");
        EXPECT_TRUE(reply.ok) << c.name << ": " << reply.value;
        EXPECT_TRUE(reply.value.is_null()) << c.name;
    }
    EXPECT_EQ(exchange.asked.front(), kManifestUrl) << "placeholders are filled";
}

TEST_F(UpdaterCommands, CheckFailsWithTheUpdaterTexts) {
    struct Case {
        const char* name;
        std::optional<HttpResponse> answer;  // nothing: the host does not answer
        std::string error_start;
    };
    // HttpClient follows redirects itself, so a 302 that still arrives is a failure. The two
    // incomplete manifests are flat, with their fields at the top level rather than under
    // platforms.
    const Case cases[] = {
        {"500", HttpResponse{500, R"({"error":"x"})"}, std::string(texts::kNoSuccessStatus)},
        {"404", HttpResponse{404, ""}, std::string(texts::kNoSuccessStatus)},
        {"302 left over", HttpResponse{302, ""}, std::string(texts::kNoSuccessStatus)},
        {"not JSON", HttpResponse{200, "<html></html>"}, std::string(texts::kDeserializePrefix)},
        {"no url", HttpResponse{200, R"({"version":"0.2.0","signature":"U0w="})"}, std::string(texts::kUrlMissing)},
        {"no signature", HttpResponse{200, R"({"version":"0.2.0","url":"https://d"})"}, std::string(texts::kSignatureMissing)},
        {"unreachable", std::nullopt, std::string(texts::kFetchFailedPrefix) + "Could not resolve host"},
    };
    for (const auto& c : cases) {
        auto cmds = commands();
        // Answers outlive a case, so without clearing, the unreachable host would still find the
        // previous manifest.
        exchange.answers.clear();
        if (c.answer) serve_manifest(c.answer->status, c.answer->body);
        const auto reply = call(cmds, "check");
        ASSERT_FALSE(reply.ok) << c.name;
        EXPECT_TRUE(reply.value.get<std::string>().starts_with(c.error_start)) << c.name << ": " << reply.value;
    }
    EXPECT_TRUE(installs.installed.empty());
}

TEST_F(UpdaterCommands, NewerVersionIsDescribedThenInstalledAfterItsReply) {
    auto cmds = commands();
    serve_manifest(200, manifest("0.2.0", fixtures::kPrehashedByA));
    serve_package(std::string(fixtures::kPackage));

    const auto check = call(cmds, "check");
    ASSERT_TRUE(check.ok) << check.value;
    EXPECT_EQ(check.value["version"], "0.2.0");
    EXPECT_EQ(check.value["currentVersion"], "0.1.2");
    EXPECT_EQ(check.value["notes"], "Faster sync");
    EXPECT_EQ(check.value["pubDate"], "2026-12-01T10:00:00.000Z");
    ASSERT_TRUE(check.value["handle"].is_number_integer());

    // The sink notes the finished count at the moment of the reply. It must still be 0 then, and 1
    // once the handler has returned, because finishing may replace or end the process and no reply
    // could follow.
    std::vector<std::string> order;
    cmds.at("download_and_install")({{"handle", check.value["handle"]}}, [&](CommandReply r) {
        order.push_back(r.ok ? "reply " + r.json : "error " + r.json);
        order.push_back("finished " + std::to_string(installs.finished));
    });
    ASSERT_EQ(installs.installed.size(), 1u);
    EXPECT_EQ(installs.installed[0].bytes, fixtures::kPackage);
    EXPECT_EQ(installs.installed[0].version, "0.2.0");
    EXPECT_EQ(order, (std::vector<std::string>{"reply null", "finished 0"})) << "the reply goes out before the hand-over";
    EXPECT_EQ(installs.finished, 1);

    // The handle is used up once installed.
    const auto again = call(cmds, "download_and_install", {{"handle", check.value["handle"]}});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value, texts::kUnknownHandle);
}

// Uses a signature over the data itself, and runs download and install as separate commands on one
// handle.
TEST_F(UpdaterCommands, LegacySignaturesAndSeparateDownloadAndInstallWork) {
    auto cmds = commands();
    serve_manifest(200, manifest("1.0.0", fixtures::kLegacyByA));
    serve_package(std::string(fixtures::kPackage));
    const auto check = call(cmds, "check");
    ASSERT_TRUE(check.ok) << check.value;
    const json handle = {{"handle", check.value["handle"]}};

    // The handle is known but holds no package yet, which is a different error from an unknown
    // handle.
    const auto early = call(cmds, "install", handle);
    EXPECT_FALSE(early.ok);
    EXPECT_EQ(early.value, texts::kNotDownloaded);
    EXPECT_TRUE(call(cmds, "download", handle).ok);
    EXPECT_TRUE(installs.installed.empty()) << "download alone installs nothing";
    EXPECT_TRUE(call(cmds, "install", handle).ok);
    EXPECT_EQ(installs.installed.size(), 1u);
    // The finishing step runs after a plain install too, not only after download_and_install.
    EXPECT_EQ(installs.finished, 1);
}

// The check must succeed in every case, because key and signature are first examined at download
// time. The failure then has to come from download_and_install, with nothing passed to the
// installer.
TEST_F(UpdaterCommands, PackagesThatDoNotVerifyAreNeverInstalled) {
    std::string tampered(fixtures::kPackage);
    // Replaces the final newline, so the length stays the same and only the content differs.
    tampered.back() = '!';
    const std::string verify(texts::kVerifyFailedPrefix);
    struct Case {
        const char* name;
        std::string_view pubkey;
        std::string_view signature_file;
        std::optional<HttpResponse> package;
        std::string error;  // exact, or a prefix where it ends in ": "
    };
    // The "another key" case fails on the key ids, before any signature arithmetic. "not a
    // signature" is valid Base64 once manifest() has encoded it, so it is the minisign parser that
    // rejects it.
    const Case cases[] = {
        {"tampered package", fixtures::kKeyA, fixtures::kPrehashedByA, HttpResponse{200, tampered}, verify + std::string(texts::kTampered)},
        {"another key", fixtures::kKeyA, fixtures::kPrehashedByB, HttpResponse{200, std::string(fixtures::kPackage)},
         verify + std::string(texts::kOtherKey)},
        {"signature is not a minisign file", fixtures::kKeyA, "not a signature", HttpResponse{200, std::string(fixtures::kPackage)},
         std::string(texts::kSignatureInvalidPrefix)},
        {"no public key", "", fixtures::kPrehashedByA, HttpResponse{200, std::string(fixtures::kPackage)}, std::string(texts::kNoPublicKey)},
        {"bad public key", "untrusted comment: x\nRWQ=\n", fixtures::kPrehashedByA, HttpResponse{200, std::string(fixtures::kPackage)},
         std::string(texts::kPublicKeyInvalidPrefix)},
        {"package 404", fixtures::kKeyA, fixtures::kPrehashedByA, HttpResponse{404, ""},
         std::string(texts::kDownloadFailedPrefix) + std::string(texts::kDownloadStatusPrefix) + "404"},
        {"package unreachable", fixtures::kKeyA, fixtures::kPrehashedByA, std::nullopt, std::string(texts::kDownloadFailedPrefix)},
    };
    for (const auto& c : cases) {
        // Otherwise the unreachable case would get the package answer of an earlier case.
        exchange.answers.clear();
        auto cmds = commands(c.pubkey);
        serve_manifest(200, manifest("0.2.0", c.signature_file));
        if (c.package) exchange.answers.insert_or_assign(kPackageUrl, *c.package);
        const auto check = call(cmds, "check");
        ASSERT_TRUE(check.ok) << c.name << ": " << check.value;
        const auto reply = call(cmds, "download_and_install", {{"handle", check.value["handle"]}});
        ASSERT_FALSE(reply.ok) << c.name;
        const auto text = reply.value.get<std::string>();
        // For errors that end in ": " the cause after it is left open; the others, such as the one
        // ending in 404, must match in full.
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(text.starts_with(c.error)) << c.name << ": " << text;
        } else {
            EXPECT_EQ(text, c.error) << c.name;
        }
    }
    EXPECT_TRUE(installs.installed.empty());
    EXPECT_EQ(installs.finished, 0);
}

TEST_F(UpdaterCommands, BadHandlesAndInstallFailuresAreReported) {
    auto cmds = commands();
    // A missing, textual, negative or fractional handle, and arguments that are not an object, get
    // the argument error rather than the unknown-handle one.
    for (const json& args : {json::object(), json{{"handle", "1"}}, json{{"handle", -1}}, json{{"handle", 1.5}}, json(nullptr)}) {
        const auto reply = call(cmds, "download_and_install", args);
        EXPECT_FALSE(reply.ok) << args;
        EXPECT_EQ(reply.value, texts::kHandleArgument) << args;
    }
    // Well-formed, but no check has run on these commands, so no handle exists yet.
    EXPECT_EQ(call(cmds, "download", {{"handle", 99}}).value, texts::kUnknownHandle);

    serve_manifest(200, manifest("0.2.0", fixtures::kPrehashedByA));
    serve_package(std::string(fixtures::kPackage));
    // The installer's text must reach the reply unchanged after the prefix, and a failed install
    // must not be followed by the finishing step.
    installs.fail_with = "cannot replace /opt/agent: Permission denied";
    const auto check = call(cmds, "check");
    const auto reply = call(cmds, "download_and_install", {{"handle", check.value["handle"]}});
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, std::string(texts::kInstallFailedPrefix) + "cannot replace /opt/agent: Permission denied");
    EXPECT_EQ(installs.finished, 0);
}

}  // namespace
}  // namespace marivane::shell
