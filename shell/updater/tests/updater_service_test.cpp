// The updater's commands end to end with a scripted HTTP client and a recording installer.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "shell/updater/http_client.h"
#include "shell/updater/package_installer.h"
#include "shell/updater/updater_plugin.h"
#include "shell/updater/update_fetch.h"
#include "shell/updater/updater_texts.h"
#include "minisign_fixtures.h"
#include "recording_installer.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;
using nlohmann::json;

// With the values that commands() passes (linux, x86_64, 0.1.2) this template expands to
// kManifestUrl, the address serve_manifest() answers for. A placeholder filled wrongly therefore
// ends as an unresolved host.
constexpr const char* kEndpoint = "https://releases.test/{{target}}/{{arch}}/latest.json?from={{current_version}}";
constexpr const char* kManifestUrl = "https://releases.test/linux/x86_64/latest.json?from=0.1.2";
constexpr const char* kPackageUrl = "https://releases.test/files/agent-0.2.0";
// Handed to the updater in its settings. ScriptedHttp records the limit but does not enforce it,
// so a body over the limit has to be scripted as an Error.
constexpr size_t kPackageLimit = 4096;

// Takes three bytes at a time as one 24-bit number and writes it as four 6-bit indices into
// kAlphabet. "SL" gives n = 0x534C00, indices 20, 52 and 48, and so "U0w=". Empty input gives an
// empty string.
std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and set bits outside its own eight.
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        // A last group of one byte ends in two '=' signs, one of two bytes in a single '='. The
        // bits of the absent bytes stay zero in n.
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// Without a location the response carries an empty one, which is how the "redirect without
// Location" case is made.
HttpResponse answer(long status, std::string body, std::string location = {}) {
    return HttpResponse{status, std::move(body), std::move(location)};
}

// Lives in the fixture rather than in the client, because the client is moved into the commands
// and the test could not reach it afterwards. It must outlive each command map that refers to it.
struct Exchange {
    // A value is either a response or a client error. A URL that is absent counts as a host that
    // does not answer.
    std::map<std::string, Result<HttpResponse>> answers;  // by URL
    std::vector<std::string> asked;
    // Runs parallel to asked: entry i is the limit sent with the i-th request.
    std::vector<size_t> limits;  // each request's body limit
};

// Hands a 3xx response back as it is, without following it, so the redirect handling under test is
// the updater's own.
class ScriptedHttp final : public HttpClient {
public:
    explicit ScriptedHttp(Exchange& exchange) : exchange_(exchange) {}
    Result<HttpResponse> send(const HttpRequest& request) override {
        // Recorded before the lookup, so requests that fail are counted too. Tests that expect an
        // empty or exact list depend on this.
        exchange_.asked.push_back(request.url);
        exchange_.limits.push_back(request.max_body_bytes);
        const auto it = exchange_.answers.find(request.url);
        // The "unreachable" case expects this text word for word behind the fetch prefix, so
        // change both together.
        if (it == exchange_.answers.end()) return Error{"Could not resolve host"};
        // The answer is copied and stays in the map, so one URL can be asked repeatedly, as the
        // redirect loop test needs.
        return it->second;
    }

private:
    Exchange& exchange_;
};

// Nothing is signed here: version and signature file are independent arguments, which lets a test
// advertise one version with the signature of another. The signature file goes in whole, as
// base64.
std::string manifest(const std::string& version, std::string_view signature_file, const std::string& package_url = kPackageUrl) {
    // The JSON library turns a braced list into an object when each element is a pair starting
    // with a string. The extra braces around the platform entry keep it an object with one key,
    // target and architecture joined by a hyphen.
    return json{{"version", version},
                {"notes", "Faster sync"},
                {"pub_date", "2026-12-01T10:00:00.000Z"},
                {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", base64(signature_file)}}}}}}
        .dump();
}

struct Reply {
    bool ok;
    json value;
};

// Each test gets a fresh fixture, but the cases looped over inside one test share exchange and
// installs, so a loop must reset whatever its expectations count. Command maps are locals of the
// test body and are destroyed before these members.
class UpdaterCommands : public ::testing::Test {
protected:
    // Builds a new updater on each call, with no handles from earlier ones. The client and
    // installer are owned by the returned commands but write to the fixture's exchange and
    // installs.
    std::map<std::string, BuiltinHandler> commands(std::string_view pubkey = fixtures::kKeyA, bool https_only = true) {
        // The key is passed as base64 of the whole key file. An empty pubkey stays empty, which
        // produces the "no public key" case.
        return updater_commands(UpdaterSettings{kEndpoint, base64(pubkey), "0.1.2", https_only, kPackageLimit},
                                UpdateTarget{"linux", "x86_64", "executable"}, std::make_unique<ScriptedHttp>(exchange),
                                std::make_unique<RecordingInstaller>(installs));
    }

    // Runs one command and returns its parsed reply. The callback refers to a local vector, so the
    // handler has to reply before it returns.
    static Reply call(std::map<std::string, BuiltinHandler>& commands, const std::string& name, const json& args = json::object()) {
        std::vector<CommandReply> replies;
        // An unknown command name makes at() throw, which fails the test instead of adding an
        // empty handler.
        commands.at(name)(args, [&](CommandReply r) { replies.push_back(std::move(r)); });
        EXPECT_EQ(replies.size(), 1u) << name << " must reply exactly once";
        // EXPECT_EQ does not stop the function, so this keeps replies[0] from being read when no
        // reply came.
        if (replies.empty()) return {false, nullptr};
        return {replies[0].ok, json::parse(replies[0].json)};
    }

    // Replaces an earlier answer for the same URL, so a loop can serve a new manifest without
    // clearing the map. Answers are looked up when a request is sent, so this may run before or
    // after commands().
    void serve_manifest(long status, std::string body) { exchange.answers.insert_or_assign(kManifestUrl, answer(status, std::move(body))); }
    void serve_package(std::string bytes) { exchange.answers.insert_or_assign(kPackageUrl, answer(200, std::move(bytes))); }

    Exchange exchange;
    Installs installs;
};

// "Nothing newer" is a successful reply with a null value, distinct from a failed check, so both
// parts are tested.
TEST_F(UpdaterCommands, CheckAnswersNullWhenNothingIsNewer) {
    struct Case {
        const char* name;
        long status;
        std::string body;
    };
    // By semantic versioning 0.1.2-rc.1 comes before 0.1.2, and build metadata such as +7 does not
    // affect the order. The signature used here is for 0.2.0, so the version must be compared
    // first: checking the signature's release first would give an error instead of null.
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
    // asked has grown over all the cases, and its first entry comes from the first check.
    EXPECT_EQ(exchange.asked.front(), kManifestUrl) << "placeholders are filled";
}

// Two checks and one install are made so that the single expected log line shows the message is
// not repeated per command.
TEST_F(UpdaterCommands, AnInstallationTheOrganisationUpdatesAsksNothingAndSaysSoOnce) {
    installs.managed = true;
    auto cmds = commands();
    // Both answers are scripted although neither should be requested. Otherwise a failed fetch
    // could be mistaken for the updater holding back.
    serve_manifest(200, manifest("0.2.0", fixtures::kPrehashedByA));
    serve_package(std::string(fixtures::kPackage));
    testing::internal::CaptureStderr();
    const auto first = call(cmds, "check");
    const auto second = call(cmds, "check");
    // No handle has been issued yet, but the expected error is the managed text, so that rule has
    // to be applied before the handle is looked up.
    const auto install = call(cmds, "download_and_install", json{{"handle", 1}});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(first.ok && first.value.is_null()) << first.value;
    EXPECT_TRUE(second.ok && second.value.is_null()) << second.value;
    EXPECT_FALSE(install.ok);
    EXPECT_EQ(install.value, "Updates are managed by your organisation");
    // The streamed message is evaluated only when the expectation fails, and then asked has a
    // first entry, so front() is valid.
    EXPECT_TRUE(exchange.asked.empty()) << "asked " << exchange.asked.front();
    EXPECT_TRUE(installs.installed.empty());
    EXPECT_EQ(log, "[Updater] Updates are managed by your organisation\n");

    // The same service offers and installs once the organisation no longer manages it.
    installs.managed = false;
    // Uses the same commands as above, so the managed state has to be read anew for each call and
    // not remembered from construction.
    const auto offered = call(cmds, "check");
    // Stops the test here, because the next step reads a handle out of the value, which a null
    // reply does not have.
    ASSERT_TRUE(offered.ok && offered.value.is_object()) << offered.value;
    EXPECT_TRUE(call(cmds, "download_and_install", json{{"handle", offered.value["handle"]}}).ok);
    EXPECT_EQ(installs.installed.size(), 1u);
}

TEST_F(UpdaterCommands, CheckFailsWithTheUpdaterTexts) {
    struct Case {
        const char* name;
        std::optional<HttpResponse> answer;  // nothing: the host does not answer
        std::string error_start;
    };
    // A 300 counts as a plain failure even though it is in the 3xx range. The "no url" and "no
    // signature" bodies put their fields at the top level, without a platforms object.
    const Case cases[] = {
        {"500", answer(500, R"({"error":"x"})"), std::string(texts::kNoSuccessStatus)},
        {"404", answer(404, ""), std::string(texts::kNoSuccessStatus)},
        {"300, not a redirect", answer(300, ""), std::string(texts::kNoSuccessStatus)},
        {"not JSON", answer(200, "<html></html>"), std::string(texts::kDeserializePrefix)},
        {"no url", answer(200, R"({"version":"0.2.0","signature":"U0w="})"), std::string(texts::kUrlMissing)},
        {"no signature", answer(200, R"({"version":"0.2.0","url":"https://d"})"), std::string(texts::kSignatureMissing)},
        {"unreachable", std::nullopt, std::string(texts::kFetchFailedPrefix) + "Could not resolve host"},
    };
    for (const auto& c : cases) {
        auto cmds = commands();
        // Without this the "unreachable" case would still find the manifest of the case before it.
        exchange.answers.clear();
        if (c.answer) serve_manifest(c.answer->status, c.answer->body);
        const auto reply = call(cmds, "check");
        // Must stop on an unexpected success: its value may be null, and get<std::string>() would
        // throw.
        ASSERT_FALSE(reply.ok) << c.name;
        EXPECT_TRUE(reply.value.get<std::string>().starts_with(c.error_start)) << c.name << ": " << reply.value;
    }
    EXPECT_TRUE(installs.installed.empty());
}

TEST_F(UpdaterCommands, NewerVersionIsDescribedThenInstalledAndHandedOverBeforeAnyReply) {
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

    std::vector<std::string> order;
    // Calls the handler directly instead of through call(), because the callback must note how
    // many hand-overs were finished at the moment the reply arrived.
    cmds.at("download_and_install")({{"handle", check.value["handle"]}}, [&](CommandReply r) {
        order.push_back(r.ok ? "reply " + r.json : "error " + r.json);
        order.push_back("finished " + std::to_string(installs.finished));
    });
    ASSERT_EQ(installs.installed.size(), 1u);
    EXPECT_EQ(installs.installed[0].bytes, fixtures::kPackage);
    EXPECT_EQ(installs.installed[0].version, "0.2.0");
    // A reply sent ahead of the hand-over would record "finished 0" as the second entry.
    EXPECT_EQ(order, (std::vector<std::string>{"reply null", "finished 1"}))
        << "the hand-over comes first; a reply follows only when it returns";
    EXPECT_EQ(installs.finished, 1);
    // Also proves there were exactly two requests, the manifest first. The manifest's limit is the
    // updater's constant, the package's comes from the settings.
    EXPECT_EQ(exchange.limits, (std::vector<size_t>{kMaxManifestBytes, kPackageLimit})) << "manifest and package limits";

    // The handle is used up once installed.
    const auto again = call(cmds, "download_and_install", {{"handle", check.value["handle"]}});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value, texts::kUnknownHandle);
}

// One handle passes through a failed install, a download and an install, so neither the early
// failure nor the download may use it up.
TEST_F(UpdaterCommands, LegacySignaturesAndSeparateDownloadAndInstallWork) {
    auto cmds = commands();
    serve_manifest(200, manifest("0.2.0", fixtures::kLegacyByA));
    serve_package(std::string(fixtures::kPackage));
    const auto check = call(cmds, "check");
    ASSERT_TRUE(check.ok) << check.value;
    const json handle = {{"handle", check.value["handle"]}};

    // The check leaves the package unfetched, so install on its own has nothing to work with and
    // must say so rather than download it.
    const auto early = call(cmds, "install", handle);
    EXPECT_FALSE(early.ok);
    EXPECT_EQ(early.value, texts::kNotDownloaded);
    EXPECT_TRUE(call(cmds, "download", handle).ok);
    EXPECT_TRUE(installs.installed.empty()) << "download alone installs nothing";
    EXPECT_TRUE(call(cmds, "install", handle).ok);
    EXPECT_EQ(installs.installed.size(), 1u);
    EXPECT_EQ(installs.finished, 1);
}

// The manifest's version counts only when the signer's trusted comment names it: a correctly
// signed old package advertised as a newer version is refused before anything is downloaded.
TEST_F(UpdaterCommands, OffersNotSignedForTheirVersionAndTargetAreRefusedAtTheCheck) {
    const std::string verify(texts::kVerifyFailedPrefix);
    const std::string another(texts::kSignedForAnotherReleasePrefix);
    struct Case {
        const char* name;
        std::string version;
        std::string_view signature_file;
        std::string_view pubkey;
        std::string error;  // exact, or a prefix where it ends in ": "
    };
    // Build metadata counts here, unlike in the version order: 0.2.0+1 is newer than 0.1.2 and so
    // is offered, but the signed comment names 0.2.0 and the texts must match exactly. The two
    // cases with full texts show both sides of that comparison.
    const Case cases[] = {
        {"old release advertised as 99.0.0", "99.0.0", fixtures::kOldReleaseByA, fixtures::kKeyA,
         another + R"(signed as "marivane 0.1.0 linux-x86_64", offered as "marivane 99.0.0 linux-x86_64")"},
        {"0.2.0 advertised as 0.2.1", "0.2.1", fixtures::kPrehashedByA, fixtures::kKeyA, another},
        {"0.2.0 with build metadata", "0.2.0+1", fixtures::kPrehashedByA, fixtures::kKeyA, another},
        {"another platform's package", "0.2.0", fixtures::kOtherTargetByA, fixtures::kKeyA,
         another + R"(signed as "marivane 0.2.0 windows-x86_64", offered as "marivane 0.2.0 linux-x86_64")"},
        {"the signing tool's own comment", "0.2.0", fixtures::kToolDefaultCommentByA, fixtures::kKeyA, another},
        {"another key", "0.2.0", fixtures::kPrehashedByB, fixtures::kKeyA, verify + std::string(texts::kOtherKey)},
        {"signature is not a minisign file", "0.2.0", "not a signature", fixtures::kKeyA, std::string(texts::kSignatureInvalidPrefix)},
        {"no public key", "0.2.0", fixtures::kPrehashedByA, "", std::string(texts::kNoPublicKey)},
        {"bad public key", "0.2.0", fixtures::kPrehashedByA, "untrusted comment: x\nRWQ=\n", std::string(texts::kPublicKeyInvalidPrefix)},
    };
    for (const auto& c : cases) {
        // Empties the request list, since each case compares the whole of it. The object is
        // assigned in place, so references to it stay valid.
        exchange = {};
        auto cmds = commands(c.pubkey);
        serve_manifest(200, manifest(c.version, c.signature_file));
        // The package is available on purpose: only the refusal at the check keeps it from being
        // fetched.
        serve_package(std::string(fixtures::kPackage));
        const auto reply = call(cmds, "check");
        ASSERT_FALSE(reply.ok) << c.name << ": " << reply.value;
        const auto text = reply.value.get<std::string>();
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(text.starts_with(c.error)) << c.name << ": " << text;
        } else {
            EXPECT_EQ(text, c.error) << c.name;
        }
        EXPECT_EQ(exchange.asked, std::vector<std::string>{kManifestUrl}) << c.name << ": nothing but the manifest is fetched";
    }
    // A forged comment naming the offered version does not carry the signer's global signature.
    std::string forged(fixtures::kOldReleaseByA);
    // Both versions are five characters long, so the rest of the file is unchanged. If the fixture
    // did not contain 0.1.0, replace() would throw. A minisign global signature covers the trusted
    // comment, so the edit breaks it.
    forged.replace(forged.find("0.1.0"), 5, "0.2.0");
    serve_manifest(200, manifest("0.2.0", forged));
    auto cmds = commands();
    EXPECT_EQ(call(cmds, "check").value, verify + std::string(texts::kTrustedCommentForged));
    EXPECT_TRUE(installs.installed.empty());
}

// In each case the check succeeds, because version and signed comment agree. The failure can only
// appear once the package is fetched.
TEST_F(UpdaterCommands, PackagesThatDoNotVerifyAreNeverInstalled) {
    std::string tampered(fixtures::kPackage);
    // Changes one byte and keeps the length, so the package can only be told apart by its content.
    tampered.back() = '!';
    const std::string verify(texts::kVerifyFailedPrefix);
    struct Case {
        const char* name;
        // Three outcomes fit in here: no value leaves the URL unanswered, an Error is a failure
        // reported by the client, and a response is an ordinary answer with any status.
        std::optional<Result<HttpResponse>> package;  // nothing: the host does not answer
        std::string error;  // exact, or a prefix where it ends in ": "
    };
    const Case cases[] = {
        {"tampered package", answer(200, tampered), verify + std::string(texts::kTampered)},
        {"package 404", answer(404, ""), std::string(texts::kDownloadFailedPrefix) + std::string(texts::kDownloadStatusPrefix) + "404"},
        {"package unreachable", std::nullopt, std::string(texts::kDownloadFailedPrefix)},
        {"package over the limit", Error{texts::body_too_large(kPackageLimit)},
         std::string(texts::kDownloadFailedPrefix) + texts::body_too_large(kPackageLimit)},
    };
    for (const auto& c : cases) {
        // Removes the previous case's package, which the "package unreachable" case would
        // otherwise receive.
        exchange.answers.clear();
        auto cmds = commands();
        serve_manifest(200, manifest("0.2.0", fixtures::kPrehashedByA));
        if (c.package) exchange.answers.insert_or_assign(kPackageUrl, *c.package);
        const auto check = call(cmds, "check");
        ASSERT_TRUE(check.ok) << c.name << ": " << check.value;
        const auto reply = call(cmds, "download_and_install", {{"handle", check.value["handle"]}});
        ASSERT_FALSE(reply.ok) << c.name;
        const auto text = reply.value.get<std::string>();
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(text.starts_with(c.error)) << c.name << ": " << text;
        } else {
            EXPECT_EQ(text, c.error) << c.name;
        }
    }
    // installs is not reset in the loop, so these two checks cover all the cases together.
    EXPECT_TRUE(installs.installed.empty());
    EXPECT_EQ(installs.finished, 0);
}

// Where the manifest and the package may come from: redirects are followed under the same rules
// as the first address; a release (https only) never sends a request to a plain-http address,
// and nothing ever goes from https down to http.
TEST_F(UpdaterCommands, TransportRulesDecideWhichAddressesAreAsked) {
    // Holds no placeholders, so as an endpoint it is asked exactly as written.
    constexpr const char* kHttpManifest = "http://releases.test/linux/x86_64/latest.json?from=0.1.2";
    const std::string package(fixtures::kPackage);
    const auto redirect = [](std::string location) { return answer(302, "", std::move(location)); };
    struct Case {
        const char* name;
        bool https_only;
        std::string endpoint;  // the manifest address asked first
        std::map<std::string, Result<HttpResponse>> answers;
        std::string package_url;
        // The full list in order, redirect targets included. A refused address must be missing
        // from it, which shows it was rejected before a request was sent.
        std::vector<std::string> asked;
        std::string error;  // empty: installed; else the error's exact text
    };
    const std::string fetch(texts::kFetchFailedPrefix);
    const std::string download(texts::kDownloadFailedPrefix);
    const Case cases[] = {
        {"https redirects within https, relative and absolute", true, kManifestUrl,
         {{kManifestUrl, redirect("/v2/latest.json")},
          {"https://releases.test/v2/latest.json", answer(200, manifest("0.2.0", fixtures::kPrehashedByA, "https://cdn.test/a"))},
          {"https://cdn.test/a", redirect("b?x=1")},
          {"https://cdn.test/b?x=1", answer(200, package)}},
         "https://cdn.test/a",
         {kManifestUrl, "https://releases.test/v2/latest.json", "https://cdn.test/a", "https://cdn.test/b?x=1"},
         ""},
        {"manifest redirected from https to http", false, kManifestUrl,
         {{kManifestUrl, redirect("http://evil.test/latest.json")}},
         kPackageUrl, {kManifestUrl}, fetch + std::string(texts::kDowngradeRedirectPrefix) + "http://evil.test/latest.json"},
        {"package redirected from https to http (upper-case scheme)", false, kManifestUrl,
         {{kManifestUrl, answer(200, manifest("0.2.0", fixtures::kPrehashedByA))},
          {kPackageUrl, redirect("HTTP://evil.test/agent")}},
         kPackageUrl, {kManifestUrl, kPackageUrl}, download + std::string(texts::kDowngradeRedirectPrefix) + "HTTP://evil.test/agent"},
        {"release: plain-http endpoint", true, kHttpManifest, {}, kPackageUrl, {},
         fetch + std::string(texts::kHttpsOnlyPrefix) + kHttpManifest},
        {"release: plain-http package", true, kManifestUrl,
         {{kManifestUrl, answer(200, manifest("0.2.0", fixtures::kPrehashedByA, "http://releases.test/agent"))}},
         "http://releases.test/agent", {kManifestUrl}, download + std::string(texts::kHttpsOnlyPrefix) + "http://releases.test/agent"},
        {"test build: plain http, then up to https", false, kHttpManifest,
         {{kHttpManifest, answer(200, manifest("0.2.0", fixtures::kPrehashedByA, "http://releases.test/agent"))},
          {"http://releases.test/agent", redirect("https://cdn.test/agent")},
          {"https://cdn.test/agent", answer(200, package)}},
         "http://releases.test/agent", {kHttpManifest, "http://releases.test/agent", "https://cdn.test/agent"}, ""},
        {"package address of another scheme", false, kManifestUrl,
         {{kManifestUrl, answer(200, manifest("0.2.0", fixtures::kPrehashedByA, "file:///etc/passwd"))}},
         "file:///etc/passwd", {kManifestUrl}, download + std::string(texts::kUnsupportedSchemePrefix) + "file:///etc/passwd"},
        {"package address that is not one URL (white space, a backslash)", false, kManifestUrl,
         {{kManifestUrl, answer(200, manifest("0.2.0", fixtures::kPrehashedByA, "https://cdn.test\\@evil.test/a b"))}},
         "https://cdn.test\\@evil.test/a b", {kManifestUrl},
         download + std::string(texts::kUnsupportedSchemePrefix) + "https://cdn.test\\@evil.test/a b"},
        {"redirect without Location", true, kManifestUrl, {{kManifestUrl, answer(301, "")}}, kPackageUrl, {kManifestUrl},
         fetch + std::string(texts::kRedirectWithoutLocation)},
    };
    for (const auto& c : cases) {
        exchange = {};
        // Needed as well as the exchange reset, because a successful case expects exactly one
        // installed package.
        installs = {};
        exchange.answers = c.answers;
        // Built by hand because commands() has a fixed endpoint, while the cases here vary it.
        auto cmds = updater_commands(UpdaterSettings{c.endpoint, base64(fixtures::kKeyA), "0.1.2", c.https_only, kPackageLimit},
                                     UpdateTarget{"linux", "x86_64", "executable"}, std::make_unique<ScriptedHttp>(exchange),
                                     std::make_unique<RecordingInstaller>(installs));
        auto reply = call(cmds, "check");
        // The same variable takes the second reply, so an error from either the check or the
        // download reaches the comparisons below. The handle is read before the assignment
        // overwrites it.
        if (reply.ok) reply = call(cmds, "download_and_install", {{"handle", reply.value["handle"]}});
        if (c.error.empty()) {
            EXPECT_TRUE(reply.ok) << c.name << ": " << reply.value;
            EXPECT_EQ(installs.installed.size(), 1u) << c.name;
        } else {
            // A successful install replies null, which differs from any text, so this also proves
            // that the command failed.
            EXPECT_EQ(reply.value, c.error) << c.name;
            EXPECT_TRUE(installs.installed.empty()) << c.name;
        }
        EXPECT_EQ(exchange.asked, c.asked) << c.name;
    }

    // A redirect loop ends after a bounded number of hops.
    exchange = {};
    // The manifest address redirects to itself over https, so no transport rule stops it and the
    // hop count has to.
    exchange.answers.insert_or_assign(kManifestUrl, redirect(kManifestUrl));
    auto cmds = commands();
    EXPECT_EQ(call(cmds, "check").value, fetch + std::string(texts::kTooManyRedirects));
    // One original request plus kMaxRedirects followed hops.
    EXPECT_EQ(exchange.asked.size(), static_cast<size_t>(kMaxRedirects + 1));
}

TEST_F(UpdaterCommands, BadHandlesAndInstallFailuresAreReported) {
    auto cmds = commands();
    // Missing, text, negative, fractional, and arguments that are not an object at all: each is
    // rejected as a malformed argument, before any lookup.
    for (const json& args : {json::object(), json{{"handle", "1"}}, json{{"handle", -1}}, json{{"handle", 1.5}}, json(nullptr)}) {
        const auto reply = call(cmds, "download_and_install", args);
        EXPECT_FALSE(reply.ok) << args;
        EXPECT_EQ(reply.value, texts::kHandleArgument) << args;
    }
    // Well formed, but no check has run yet, so this gets the unknown-handle error instead of the
    // argument error.
    EXPECT_EQ(call(cmds, "download", {{"handle", 99}}).value, texts::kUnknownHandle);

    serve_manifest(200, manifest("0.2.0", fixtures::kPrehashedByA));
    serve_package(std::string(fixtures::kPackage));
    // Set after commands() was built, and still takes effect because the installer works on the
    // fixture's installs.
    installs.fail_with = "cannot replace /opt/agent: Permission denied";
    const auto check = call(cmds, "check");
    const auto reply = call(cmds, "download_and_install", {{"handle", check.value["handle"]}});
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, std::string(texts::kInstallFailedPrefix) + "cannot replace /opt/agent: Permission denied");
    // A failed install must not be followed by the hand-over to the new version.
    EXPECT_EQ(installs.finished, 0);
}

}  // namespace
}  // namespace marivane::shell
