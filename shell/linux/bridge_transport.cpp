/*
 * Makes the bridge key, binds it into the page's transport script, and reads key and call back out
 * of request headers. The same key has to go to xhr_transport_script and carries_bridge_key, or no
 * call will match.
 */
#include "bridge_transport.h"

#include <QRandomGenerator>
#include <array>

#include "xhr_transport_text.h"

namespace marivane::shell {
namespace {

constexpr std::size_t kKeyWords = 8;  // 256 bits

// Scans the map because its own lookup respects case. The result points into the map and lasts
// only as long as that entry.
const QByteArray* find_header(const QMap<QByteArray, QByteArray>& headers, const char* name) {
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return &it.value();
    }
    return nullptr;
}

}  // namespace

std::string new_bridge_key() {
    // Eight 32-bit words are 32 bytes, so the key is 64 hex characters.
    std::array<quint32, kKeyWords> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof words);
    return bytes.toHex().toStdString();
}

bool carries_bridge_key(const QMap<QByteArray, QByteArray>& headers, std::string_view key) {
    const QByteArray* given = find_header(headers, kBridgeKeyHeader);
    // Equal lengths let the loop index both strings; an empty key matches nothing.
    if (given == nullptr || key.empty() || static_cast<std::size_t>(given->size()) != key.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Differences are gathered without an early exit, so the time taken does not show where
        // the first mismatch lies.
        difference |= static_cast<unsigned char>(given->at(static_cast<qsizetype>(i)) ^ key[i]);
    }
    return difference == 0;
}

std::string bridge_call_text(const QMap<QByteArray, QByteArray>& headers) {
    const QByteArray* call = find_header(headers, kBridgeCallHeader);
    return call ? QByteArray::fromPercentEncoding(*call).toStdString() : std::string();
}

std::string xhr_transport_script(std::string_view key) {
    // The key is hex: it needs no escaping inside the string literal.
    std::string script = "(";
    script += kXhrTransportText;
    script += ")(\"";
    script += key;
    script += "\")";
    return script;
}

}  // namespace marivane::shell
