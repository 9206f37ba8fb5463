#pragma once
// Random bytes from the operating system's cryptographic generator.
#include <cstddef>
#include <cstdint>

namespace marivane::win {

// False (and the buffer left unspecified) when the generator fails.
bool fill_secure_random(std::uint8_t* out, std::size_t size);

}  // namespace marivane::win
