// Placeholder until the desktop capturer is in place.
#include "capture_command.h"

namespace marivane {

Result<std::vector<std::uint8_t>> capture_png(EncoderSettings) {
    return Error{"Failed to create capturer: other error"};
}

}  // namespace marivane
