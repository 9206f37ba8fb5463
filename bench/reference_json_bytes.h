#pragma once
// The obvious byte-array JSON writer (per-byte formatting), the reference the benchmarks
// measure the project's table-driven writer against.
#include <cstdint>
#include <string>
#include <vector>

inline std::string naive_json_array(const std::vector<std::uint8_t>& bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(bytes[i]);
    }
    out += ']';
    return out;
}
