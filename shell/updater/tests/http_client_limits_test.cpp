// This platform's HTTP client (libcurl, or WinHTTP under wine) against a hostile loopback server
// (hostile_http_server.mjs, a ctest fixture; MARIVANE_HOSTILE_INFO names its info file): bodies
// past the limit stop early, redirects come back to the updater's rules instead of being
// followed, and an https-only fetch sends nothing to a plain-http address.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/updater/http_client.h"
#include "shell/updater/update_fetch.h"
#include "shell/updater/updater_plugin.h"
#include "shell/updater/updater_texts.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;
using nlohmann::json;

// What the kernel's socket buffers on loopback can hold beyond what the client read (a few MiB
// each way): the server can hand over at most this much more than the client kept.
constexpr size_t kSocketSlack = 16u << 20;

class HostileServer : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("MARIVANE_HOSTILE_INFO");
        std::ifstream in(path ? path : "", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.empty()) GTEST_SKIP() << "no hostile server: run through ctest, whose fixture starts it";
        url_ = json::parse(text)["url"].get<std::string>();
        reset();
    }

    void reset() {
        HttpRequest request = get("/reset");
        request.method = "POST";
        auto answer = http_->send(request);
        ASSERT_TRUE(answer) << answer.error();
    }

    HttpRequest get(const std::string& path, size_t limit = kMaxBody) const {
        HttpRequest request;
        request.url = url_ + path;
        request.max_body_bytes = limit;
        return request;
    }

    // The server's stats once every stream it started has ended.
    json settled_stats() {
        json stats;
        for (int i = 0; i < 200; ++i) {
            auto answer = http_->send(get("/stats"));
            EXPECT_TRUE(answer) << answer.error();
            if (!answer) return json::object();
            stats = json::parse(answer.value().body);
            if (stats["open"] == 0) return stats;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the server's streams did not end: " << stats;
        return stats;
    }

    static constexpr size_t kMaxBody = 1 << 20;
    std::unique_ptr<HttpClient> http_ = make_platform_http_client();
    std::string url_;
};

TEST_F(HostileServer, BodiesPastTheLimitStopEarly) {
    struct Case {
        const char* path;
        size_t limit;
    };
    const Case cases[] = {
        {"/endless", kMaxManifestBytes},
        {"/endless", 64 * 1024},
        {"/announced-huge", kMaxManifestBytes},
    };
    for (const auto& c : cases) {
        reset();
        const auto answer = http_->send(get(c.path, c.limit));
        ASSERT_FALSE(answer) << c.path << " was read to its end";
        EXPECT_EQ(answer.error(), texts::body_too_large(c.limit)) << c.path;
        const json stats = settled_stats();
        const size_t streamed = stats["streamed"].value(c.path, size_t{0});
        EXPECT_LT(streamed, c.limit + kSocketSlack) << c.path << ": the client kept reading";
        std::cout << c.path << " limit " << c.limit << ": the server handed over " << streamed << " bytes\n";
    }
}

TEST_F(HostileServer, BodiesWithinTheLimitArriveWhole) {
    const auto answer = http_->send(get("/small", 13));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer.value().status, 200);
    EXPECT_EQ(answer.value().body, "small answer\n");
    const auto one_short = http_->send(get("/small", 12));
    ASSERT_FALSE(one_short);
    EXPECT_EQ(one_short.error(), texts::body_too_large(12));
}

TEST_F(HostileServer, RedirectsComeBackToTheUpdatersRules) {
    for (const char* status : {"301", "302", "303", "307", "308"}) {
        const auto answer = http_->send(get(std::string("/redirect?status=") + status + "&to=/small"));
        ASSERT_TRUE(answer) << status << ": " << answer.error();
        EXPECT_EQ(answer.value().status, std::atoi(status));
        EXPECT_EQ(answer.value().location, "/small") << status;
    }
    EXPECT_FALSE(settled_stats()["requests"].contains("/small")) << "the client followed a redirect by itself";

    // Followed by the rules: to plain http in a test build, never in a release one.
    auto followed = fetch_following_redirects(*http_, get("/redirect?to=/small"), false);
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(followed.value().body, "small answer\n");
    reset();
    const auto release = fetch_following_redirects(*http_, get("/small"), true);
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error(), std::string(texts::kHttpsOnlyPrefix) + url_ + "/small");
    EXPECT_EQ(settled_stats()["requests"].value("/small", 0), 0) << "a release sent a request over plain http";
}

}  // namespace
}  // namespace marivane::shell
