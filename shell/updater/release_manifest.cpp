/*
 * Turns the endpoint's JSON answer into a ReleaseManifest, stopping at the first problem with an
 * error that names it. Version, notes and date come from the top level, while the address and
 * signature come from either the platform's entry or the top level. The signature is only
 * extracted here, not decoded or verified.
 */
#include "release_manifest.h"

#include <nlohmann/json.hpp>

#include "updater_texts.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;
using nlohmann::json;

// Gives malformed answers a common prefix; a missing platform, address or signature has its own
// text instead.
Error deserialize_error(const std::string& why) { return Error{std::string(texts::kDeserializePrefix) + why}; }

// Optional text field: absent or null gives nothing; anything but a string is an error.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return deserialize_error(std::string("`") + key + "` must be a string");
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view body, std::string_view platform_key) {
    json doc;
    try {
        // parse throws on invalid JSON; the catch turns that into an ordinary error result.
        doc = json::parse(body);
    } catch (const json::exception& e) {
        return deserialize_error(e.what());
    }
    if (!doc.is_object()) return deserialize_error("the response is not a JSON object");

    ReleaseManifest m;
    const auto version = doc.find("version");
    if (version == doc.end() || !version->is_string()) return deserialize_error("`version` must be a string");
    // The original text is kept beside the parsed version.
    m.version_text = version->get<std::string>();
    auto parsed = parse_semantic_version(m.version_text);
    if (!parsed) return deserialize_error("`version` is not a semantic version: " + m.version_text);
    m.version = std::move(*parsed);

    auto notes = optional_text(doc, "notes");
    if (!notes) return Error{notes.error()};
    m.notes = std::move(notes.value());
    // Any string is accepted as the date; its format is not checked.
    auto pub_date = optional_text(doc, "pub_date");
    if (!pub_date) return Error{pub_date.error()};
    m.pub_date = std::move(pub_date.value());

    // Points into doc, which therefore has to outlive the reads below.
    const json* source = &doc;
    const auto platforms = doc.find("platforms");
    // A null map counts as absent. Once a map is present, its entry is the only source: a
    // top-level address does not stand in for a missing one.
    if (platforms != doc.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return deserialize_error("`platforms` must be an object");
        const auto entry = platforms->find(std::string(platform_key));
        if (entry == platforms->end()) return Error{texts::platform_missing(platform_key)};
        if (!entry->is_object()) return deserialize_error("the `platforms` entry must be an object");
        source = &*entry;
    }
    auto url = optional_text(*source, "url");
    if (!url) return Error{url.error()};
    // The outer result reports a wrong type, the inner optional an absent or null field; an empty
    // string is treated as missing too.
    if (!url.value() || url.value()->empty()) return Error{std::string(texts::kUrlMissing)};
    auto signature = optional_text(*source, "signature");
    if (!signature) return Error{signature.error()};
    if (!signature.value() || signature.value()->empty()) return Error{std::string(texts::kSignatureMissing)};
    m.url = std::move(*url.value());
    m.signature = std::move(*signature.value());
    return m;
}

}  // namespace marivane::shell
