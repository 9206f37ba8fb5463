// The token commands against a real Secret Service: a private, unlocked gnome-keyring on a
// session bus of the test's own, so the user's keyring is never touched.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "credentials/credential_store.h"
#include "credentials/credential_texts.h"

namespace marivane {
namespace {

// Attribute names and values alternate, the form in which secret-tool takes them for lookup,
// search and store alike.
const char* const kAttributes = "service marivane.desktop.agent account auth_token";

// Runs the command through the shell and returns its standard output. The exit status is dropped
// and a failed popen gives an empty string, so callers have to judge by the output. The pipe's
// owner calls pclose, which also waits for the command to end.
std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe{popen(command.c_str(), "r"), pclose};
    std::string out;
    char buffer[4096];
    std::size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

// Error output is discarded, so a lookup that finds nothing looks the same as one that prints
// nothing.
std::string secret_tool(const std::string& args) { return run("secret-tool " + args + " 2>/dev/null"); }

// Counts the label lines of the listing, one for each matching item. The listing also prints the
// secrets, so a test's secret must not contain that text.
int item_count() {
    const std::string listing = secret_tool(std::string("search --all ") + kAttributes);
    int count = 0;
    for (std::size_t at = listing.find("label = "); at != std::string::npos; at = listing.find("label = ", at + 1)) {
        ++count;
    }
    return count;
}

// Another program's item for the same service and account, holding raw bytes.
void store_foreign_secret(const std::string& bytes) {
    // Built once. The zeroed remainder leaves the flags at their default and ends the attribute
    // list after the second entry.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.example.Other";
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    // The explicit length lets the bytes contain zeros, and the binary content type avoids any
    // claim that they are text.
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "foreign", value,
                                                              nullptr, &error, "service", "marivane.desktop.agent",
                                                              "account", "auth_token", nullptr);
    // Released before the assertion, because a failing ASSERT returns from the function at once.
    secret_value_unref(value);
    ASSERT_TRUE(stored) << (error ? error->message : "");
}

// A failed read is recorded as a test failure and then returned as an empty optional. A caller
// expecting no token therefore still fails when the store does.
std::optional<std::string> read_token() {
    const auto read = get_auth_token();
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? read.value() : std::nullopt;
}

// Starts the keyring before the first libsecret call of the process (GDBus keeps the session
// bus it first connected to) and ends exactly the processes it started.
class PrivateKeyring : public testing::Environment {
public:
    void SetUp() override {
        const std::string out = run(std::string("bash ") + MARIVANE_PRIVATE_KEYRING_SCRIPT + " start");
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            // Splits at the first equals sign only, because a D-Bus address contains more of them
            // in its own value.
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            // The last argument overwrites an address that is already set, so that libsecret
            // connects to the private bus and not to the user's.
            if (key == "DBUS_SESSION_BUS_ADDRESS") setenv(key.c_str(), value.c_str(), 1);
            if (key == "KEYRING_DIR") dir_ = value;
            if (key == "KEYRING_PIDS") {
                std::istringstream pids(value);
                for (pid_t pid; pids >> pid;) pids_.push_back(pid);
            }
        }
        // The script has to report exactly two processes. A fatal failure here makes gtest skip
        // the tests, so none of them runs against another keyring.
        ASSERT_EQ(pids_.size(), 2u) << "could not start a private gnome-keyring: " << out;
    }
    void TearDown() override {
        // gtest calls this even after a failed SetUp. A process that did start is still ended, and
        // the directory is removed only if one was reported.
        for (const pid_t pid : pids_) kill(pid, SIGTERM);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

private:
    std::vector<pid_t> pids_;
    std::string dir_;
};

// Registered during static initialisation, before the tests are run. gtest takes ownership of the
// environment and deletes it.
const auto* const kKeyring = testing::AddGlobalTestEnvironment(new PrivateKeyring);

class SecretServiceStore : public testing::Test {
protected:
    // The tests share one keyring, so each begins by removing what the last one left. This relies
    // on clearing succeeding when nothing is stored.
    void SetUp() override { ASSERT_TRUE(clear_auth_token().ok()); }
};

TEST_F(SecretServiceStore, RoundTripIsOneItemThatSecretToolFinds) {
    const std::string token = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80 tok";
    // Two writes in a row show that the second replaces the first, which the item count below
    // confirms.
    ASSERT_TRUE(set_auth_token("first").ok());
    ASSERT_TRUE(set_auth_token(token).ok());
    EXPECT_EQ(read_token(), token);
    // Read back by a separate program, which proves that the stored secret is the token's plain
    // UTF-8 text.
    EXPECT_EQ(secret_tool(std::string("lookup ") + kAttributes), token);
    EXPECT_EQ(item_count(), 1);
    EXPECT_NE(secret_tool(std::string("search --all ") + kAttributes).find("label = auth_token.marivane.desktop.agent\n"),
              std::string::npos);

    // An empty token is a stored value, so the read must give an empty string and not an empty
    // optional.
    ASSERT_TRUE(set_auth_token("").ok());
    EXPECT_EQ(read_token(), "");
}

TEST_F(SecretServiceStore, NothingStoredReadsAsNoneAndClearingTwiceSucceeds) {
    ASSERT_TRUE(set_auth_token("t").ok());
    ASSERT_TRUE(clear_auth_token().ok());
    EXPECT_EQ(read_token(), std::nullopt);
    EXPECT_TRUE(clear_auth_token().ok());
    EXPECT_EQ(item_count(), 0);
}

TEST_F(SecretServiceStore, TokenOverTheLimitKeepsTheOldOne) {
    const std::string at_limit(1280, 'a');
    ASSERT_TRUE(set_auth_token(at_limit).ok());
    EXPECT_EQ(read_token(), at_limit);
    // One unit over the limit. The refused token uses another letter, so a record that had been
    // replaced or cut short would show in the last read.
    const auto refused = set_auth_token(std::string(1281, 'b'));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Attribute 'password' is longer than platform limit of 2560 chars");
    EXPECT_EQ(read_token(), at_limit);
}

TEST_F(SecretServiceStore, ItemsWrittenByOtherPrograms) {
    store_foreign_secret("\xFF\xFE not text");
    const auto read = get_auth_token();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), credential_texts::kBadEncoding);

    // Writing replaces it, and one written with extra attributes, by the one item of our own.
    ASSERT_EQ(run(std::string("printf other | secret-tool store --label=x extra 1 ") + kAttributes), "");
    // The extra attribute makes this a separate item, yet both match a search by service and
    // account.
    EXPECT_EQ(item_count(), 2);
    ASSERT_TRUE(set_auth_token("mine").ok());
    // Writing has to clear away each matching item and not just one, otherwise a later lookup
    // could return the foreign secret.
    EXPECT_EQ(item_count(), 1);
    EXPECT_EQ(read_token(), "mine");
}

}  // namespace
}  // namespace marivane
