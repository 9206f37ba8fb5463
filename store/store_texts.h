#pragma once
// The outbox store's error texts and log tag, as the page and the log receive them.
#include <string_view>

namespace marivane::store_texts {

inline constexpr std::string_view kLogTag = "[Outbox] ";
// Every failure of the file itself: "Local store unavailable: <cause>". The page then keeps its
// records in memory and says so.
inline constexpr std::string_view kUnavailablePrefix = "Local store unavailable: ";
inline constexpr std::string_view kDiskFull = "the disk is full";
inline constexpr std::string_view kReadOnly = "the data folder or file is read-only";
inline constexpr std::string_view kCannotOpen = "cannot open the file in the data folder";
inline constexpr std::string_view kSetAsideNow = "the file was damaged and has been set aside; try again";
inline constexpr std::string_view kNoDataFolder = "no per-user data folder: ";
inline constexpr std::string_view kNoWaitingScreenshot = "No waiting screenshot with this id";

}  // namespace marivane::store_texts
