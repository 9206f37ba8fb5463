#pragma once
// The few kinds every platform capture failure is reduced to; their texts end the messages.
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

namespace marivane {

enum class CaptureErrorKind {
    ConnectionReset,       // access to the duplication lost
    TimedOut,
    InvalidData,
    PermissionDenied,
    ConnectionRefused,     // unsupported
    OperationInterrupted,  // not currently available
    ConnectionAborted,     // session disconnected
    Other,
    WouldBlock,            // no new frame since the previous grab
};

std::string_view kind_text(CaptureErrorKind kind);

// Maps a failing HRESULT of the DXGI calls to its kind (plain numbers, so it is testable anywhere).
CaptureErrorKind kind_from_hresult(std::uint32_t hresult);

// A platform call's outcome: a value or the kind of its failure.
template <class T>
class KindOr {
public:
    KindOr(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    KindOr(CaptureErrorKind kind) : v_(std::in_place_index<1>, kind) {}

    bool ok() const { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    CaptureErrorKind kind() const { return std::get<1>(v_); }

private:
    std::variant<T, CaptureErrorKind> v_;
};

}  // namespace marivane
