#pragma once

namespace marivane {

// The two PNG encodings the capture commands produce.
enum class EncoderSettings {
    Screenshot,  // default compression with adaptive row filters
    LiveFrame,   // fastest compression, no row filter
};

}  // namespace marivane
