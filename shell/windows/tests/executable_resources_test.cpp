// The agent executable's resources as Windows reads them: icon group 32512 with 16, 32 and 128
// pixel 32-bit images and a 256 pixel PNG, and a manifest asking for Common Controls 6 only.
#include <windows.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "shell/windows/window.h"
#include "base/windows/wide_text.h"

namespace {

#pragma pack(push, 2)
// The packing matters because entries are copied straight out of the resource bytes: an entry is
// 14 bytes there, while natural alignment would pad it to 16 and shift every entry after the
// first.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

// Maps the executable as data for each test, so its resources can be read without running any of
// its code.
class ExecutableResources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExW(marivane::win::widen(MARIVANE_AGENT_EXE).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << GetLastError();
    }
    // GoogleTest calls TearDown even when an assertion in SetUp failed, so the handle can still be
    // null here.
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    // Copies the bytes with their explicit size, since resource data has no terminator. A resource
    // that is not found gives an empty string, which the tests' size checks then report.
    std::string resource(LPCWSTR type, LPCWSTR name) {
        HRSRC found = FindResourceW(module_, name, type);
        if (!found) return {};
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
        return std::string(data, SizeofResource(module_, found));
    }
    HMODULE module_ = nullptr;
};

TEST_F(ExecutableResources, IconGroupHoldsTheFourImages) {
    const std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(marivane::win::kAppIconId));
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    GroupIconHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    ASSERT_EQ(header.type, 1);
    ASSERT_EQ(header.count, 4);
    // Nothing may follow the last entry: 6 bytes of header and 4 entries of 14 make 62.
    ASSERT_EQ(group.size(), sizeof header + 4 * sizeof(GroupIconEntry));

    const int sizes[] = {16, 32, 128, 256};
    for (int i = 0; i < 4; ++i) {
        GroupIconEntry entry;
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        SCOPED_TRACE(sizes[i]);
        // Width and height are single bytes, so 256 does not fit and is stored as 0.
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]);
        EXPECT_EQ(entry.height == 0 ? 256 : entry.height, sizes[i]);
        EXPECT_EQ(entry.bit_count, 32);
        const std::string image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
        ASSERT_EQ(image.size(), entry.bytes);
        if (sizes[i] == 256) {
            EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        } else {
            BITMAPINFOHEADER bih;
            ASSERT_GE(image.size(), sizeof bih);
            std::memcpy(&bih, image.data(), sizeof bih);
            EXPECT_EQ(bih.biWidth, sizes[i]);
            EXPECT_EQ(bih.biHeight, 2 * sizes[i]);  // colour rows, then the mask's
            EXPECT_EQ(bih.biBitCount, 32);
            // The mask has one bit per pixel, with rows padded to 4 bytes: 16 pixels take 4 bytes,
            // 128 take 16. The 16 pixel image is thus 40 + 1024 + 64 = 1128 bytes.
            const size_t mask_row = ((sizes[i] + 31) / 32) * 4;
            EXPECT_EQ(image.size(), sizeof bih + size_t(sizes[i]) * sizes[i] * 4 + mask_row * sizes[i]);
        }
    }
    // Windows itself makes an icon of it.
    HICON icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(marivane::win::kAppIconId), IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    // Loaded without LR_SHARED, so the icon belongs to the test.
    if (icon) DestroyIcon(icon);
}

TEST_F(ExecutableResources, ManifestAsksForCommonControlsSixOnly) {
    const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty());
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos) << manifest;
    // The first and last positions are equal when the tag occurs no more than once.
    EXPECT_EQ(manifest.find("<dependentAssembly>"), manifest.rfind("<dependentAssembly>")) << "one dependency only";
    for (const char* absent : {"requestedExecutionLevel", "dpiAware", "dpiAwareness", "trustInfo"})
        EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
}

}  // namespace
