#include <gtest/gtest.h>
#include <windows.h>

#include "base/windows/wide_text.h"
#include "store/data_folder.h"
#include "store/outbox_store.h"
#include "store/tests/store_fixture.h"

namespace marivane {
namespace {

TEST(OutboxDataFolder, LocalAppDataFromTheEnvironmentWhenAbsoluteElseTheKnownFolder) {
    test::TempFolder root;
    const std::string base = test::utf8(root.path);
    wchar_t saved[MAX_PATH * 4] = {};
    const bool had = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH * 4) > 0;
    SetEnvironmentVariableW(L"LOCALAPPDATA", win::widen(base).c_str());
    auto folder = make_data_folder();
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(folder.value(), base + "\\Marivane");
    OutboxStore store{OutboxConfig{}};
    ASSERT_TRUE(store.add("1", "activity", "s", "{}", test::kStart).ok());
    EXPECT_EQ(store.path(), base + "\\Marivane\\outbox.sqlite3");
    store.close();
    for (const wchar_t* ignored : {L"relative\\folder", L""}) {
        SetEnvironmentVariableW(L"LOCALAPPDATA", ignored);
        folder = make_data_folder();
        ASSERT_TRUE(folder.ok()) << folder.error();
        EXPECT_NE(folder.value().find(":\\"), std::string::npos) << folder.value();
        EXPECT_EQ(folder.value().find("relative"), std::string::npos) << folder.value();
        EXPECT_EQ(folder.value().substr(folder.value().size() - 9), "\\Marivane");
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", had ? saved : nullptr);
}

}  // namespace
}  // namespace marivane
