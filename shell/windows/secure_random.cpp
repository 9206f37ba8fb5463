/*
 * Fills the buffer from the system-preferred generator, refusing beforehand a size that ULONG
 * cannot hold.
 */
#include "secure_random.h"

#include <windows.h>
#include <bcrypt.h>

namespace marivane::win {

bool fill_secure_random(std::uint8_t* out, std::size_t size) {
    if (size > 0xFFFFFFFFu) return false;
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace marivane::win
