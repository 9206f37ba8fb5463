/*
 * Holds the fixed wording of capture errors and log lines. Names ending in Prefix stop at a colon
 * and a space because the caller appends the detail, while names ending in Text are whole
 * messages.
 */
#pragma once
// Message texts, error-kind texts and the log tag of screen capture.
#include <string_view>

namespace marivane {

inline constexpr std::string_view kFailedToGetDisplaysPrefix = "Failed to get displays: ";
inline constexpr std::string_view kNoDisplaysFoundText = "No displays found";
// Followed by a kind's text, as in "Failed to create capturer: permission denied".
inline constexpr std::string_view kFailedToCreateCapturerPrefix = "Failed to create capturer: ";
inline constexpr std::string_view kFailedToLockCapturePrefix = "Failed to lock screen capture: ";
inline constexpr std::string_view kFrameTimeoutText = "Failed to capture frame: timeout waiting for first available frame";
inline constexpr std::string_view kFrameEndedText = "Captured frame ended unexpectedly";
inline constexpr std::string_view kImageBufferText = "Failed to create image buffer";
inline constexpr std::string_view kEncodePngPrefix = "Failed to encode PNG: ";
// The limits are spelled out in the text, so a changed limit must be edited here too.
inline constexpr std::string_view kDesktopTooLargeText =
    "Failed to capture the desktop: larger than 16384 x 16384 pixels or 256 MiB";

// The lines below repeat this tag literally, so changing it here does not change them.
inline constexpr std::string_view kCaptureLogTag = "[ScreenCapture]";
// Despite its name this is a prefix: CapturerSlot::take appends the failure's kind.
inline constexpr std::string_view kCapturerInvalidLine = "[ScreenCapture] Capturer became invalid, recreating: ";
inline constexpr std::string_view kCapturingWithGdiPrefix =
    "[ScreenCapture] Desktop Duplication unavailable, capturing with GDI: ";
// Complete as it stands; capture_path_line adds no cause to it.
inline constexpr std::string_view kCapturingWithDuplicationLine = "[ScreenCapture] Capturing with Desktop Duplication again";
inline constexpr std::string_view kLayoutChangedPrefix = "[ScreenCapture] Display layout changed: ";

// Texts of the PNG encoder's own failures.
inline constexpr std::string_view kPngOutOfMemoryText = "out of memory";
inline constexpr std::string_view kPngTooLargeText = "image dimensions exceed the PNG limits";
inline constexpr std::string_view kPngCompressionFailedText = "compression failed";

}  // namespace marivane
