#pragma once
// The UI bundle compiled into the executable: brotli-compressed files keyed by their absolute
// path below the app's origin ("/index.html", "/assets/index-<hash>.js", ...).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marivane::shell {

struct AssetEntry {
    const char* key;
    const std::uint8_t* compressed;
    std::size_t compressed_size;
    std::size_t original_size;
};

struct Asset {
    std::string mime_type;
    std::string bytes;  // decompressed
};

class AssetTable {
public:
    explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

    // The file for `key`, decompressed now; nothing when the key is not in the table (or its
    // stored data is corrupt, which is logged).
    std::optional<Asset> lookup(std::string_view key) const;
    std::span<const AssetEntry> entries() const { return entries_; }

private:
    std::span<const AssetEntry> entries_;
};

// The MIME type served for a key, chosen by its extension.
std::string mime_type_for(std::string_view key);

// The table generated from the UI bundle at build time.
const AssetTable& embedded_assets();

}  // namespace marivane::shell
