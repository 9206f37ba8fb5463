#include "asset_table.h"

#include <array>
#include <iostream>
#include <utility>

#include "brotli_decode.h"
#include "shell_texts.h"

namespace marivane::shell {

std::optional<Asset> AssetTable::lookup(std::string_view key) const {
    for (const AssetEntry& entry : entries_) {
        if (key != entry.key) continue;
        auto bytes = brotli_decompress({entry.compressed, entry.compressed_size}, entry.original_size);
        if (!bytes) {
            std::cerr << kShellTag << " embedded asset " << key << " does not decompress\n";
            return std::nullopt;
        }
        return Asset{mime_type_for(key), std::move(*bytes)};
    }
    return std::nullopt;
}

std::string mime_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
        {".webp", "image/webp"},
    }};
    for (const auto& [extension, type] : kTypes) {
        if (key.size() >= extension.size() && key.substr(key.size() - extension.size()) == extension) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

}  // namespace marivane::shell
