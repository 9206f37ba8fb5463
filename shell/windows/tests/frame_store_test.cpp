// The store behind the frame addresses: what it hands out, how long, and what a failing
// generator leaves behind.
#include "../frame_store.h"

#include <gtest/gtest.h>

namespace marivane::win {
namespace {

FrameBytes bytes_of(std::uint8_t value) { return std::make_shared<const std::vector<std::uint8_t>>(3, value); }

// Names from a counter, so the test can tell frames apart without a real generator.
FrameNameSource counting_names() {
    auto next = std::make_shared<std::uint8_t>(0);
    return [next](FrameNameBytes& name) {
        name.fill(0xA0);
        name.back() = (*next)++;
        return true;
    };
}

TEST(FrameStore, ServesEachOfTheNewestFramesOnceWhileTheOldestGoes) {
    FrameStore store(counting_names());
    std::vector<std::string> paths;
    for (std::uint8_t i = 0; i <= kMaxOutstandingFrames; ++i) paths.push_back(store.keep(bytes_of(i)).value());
    EXPECT_EQ(paths[0], "/__marivane/frame/a0a0a0a0a0a0a0a0a0a0a0a0a0a0a000");
    EXPECT_EQ(store.waiting(), kMaxOutstandingFrames);
    EXPECT_FALSE(store.take(paths[0]));
    // Out of order, as replies may be fetched.
    for (std::size_t i : {3u, 1u, 4u, 2u}) {
        const FrameBytes got = store.take(paths[i]);
        ASSERT_TRUE(got) << paths[i];
        EXPECT_EQ(*got, *bytes_of(static_cast<std::uint8_t>(i)));
        EXPECT_FALSE(store.take(paths[i])) << "served twice: " << paths[i];
    }
    EXPECT_EQ(store.waiting(), 0u);
}

TEST(FrameStore, KeepsNothingWithoutANameFromTheGenerator) {
    FrameStore store([](FrameNameBytes& name) {
        name.fill(0);
        return false;
    });
    EXPECT_FALSE(store.keep(bytes_of(1)));
    EXPECT_EQ(store.waiting(), 0u);
    EXPECT_FALSE(store.take("/__marivane/frame/00000000000000000000000000000000"));
}

}  // namespace
}  // namespace marivane::win
