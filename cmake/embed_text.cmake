# marivane_embed_text(FILE HEADER SYMBOL): writes HEADER (in the build tree) declaring the
# text of FILE as `inline constexpr std::string_view SYMBOL` in namespace marivane::shell.
# Re-runs whenever FILE changes.
function(marivane_embed_text file header symbol)
  file(READ "${file}" text)
  string(FIND "${text}" ")marivane_text\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the raw-string delimiter")
  endif()
  file(CONFIGURE OUTPUT "${header}" CONTENT "#pragma once
// Generated from ${file}; do not edit.
#include <string_view>
namespace marivane::shell {
inline constexpr std::string_view ${symbol} = R\"marivane_text(@text@)marivane_text\";
}
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
endfunction()
