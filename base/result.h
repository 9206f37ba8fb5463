#pragma once
// A command body's outcome: a value, or the error text that the bridge sends to the page.
#include <string>
#include <utility>
#include <variant>

namespace marivane {

struct Error {
    std::string text;
};

// Stands for "nothing" where a body succeeds without a value.
struct Unit {
    bool operator==(const Unit&) const = default;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const std::string& error() const { return std::get<1>(v_).text; }

private:
    std::variant<T, Error> v_;
};

}  // namespace marivane
