# Script mode (cmake -P), run at build time by marivane_ui_assets(): npm build of ui/ into
# OUT_DIR/dist, brotli of each file, and OUT_DIR/embedded_assets.cpp holding the table.
if(NOT EXISTS "${UI_DIR}/node_modules")
  message(FATAL_ERROR "ui/node_modules is missing: run scripts/bootstrap")
endif()

set(ENV{MARIVANE_API_BASE_URL} "${API_BASE_URL}")
set(ENV{MARIVANE_DASHBOARD_BASE_URL} "${DASHBOARD_BASE_URL}")
set(ENV{MARIVANE_IP_LOOKUP_URL} "${IP_LOOKUP_URL}")
set(ENV{MARIVANE_STUN_URL} "${STUN_URL}")
set(dist "${OUT_DIR}/dist")
file(REMOVE_RECURSE "${dist}")
execute_process(COMMAND "${NPM}" run build --silent -- --outDir "${dist}"
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE npm_result OUTPUT_VARIABLE npm_output ERROR_VARIABLE npm_output)
if(NOT npm_result EQUAL 0)
  message(FATAL_ERROR "The UI build failed (${npm_result}):\n${npm_output}")
endif()

file(GLOB_RECURSE files RELATIVE "${dist}" "${dist}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "The UI build wrote no files into ${dist}")
endif()
set(arrays "")
set(entries "")
set(index 0)
file(MAKE_DIRECTORY "${OUT_DIR}/br")
foreach(file IN LISTS files)
  set(compressed "${OUT_DIR}/br/${index}.br")
  execute_process(COMMAND "${BROTLI}" --quality=11 --force --stdout "${dist}/${file}"
    OUTPUT_FILE "${compressed}" RESULT_VARIABLE brotli_result)
  if(NOT brotli_result EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${file}")
  endif()
  file(SIZE "${dist}/${file}" original_size)
  file(READ "${compressed}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char asset_${index}[] = {\n${bytes}};\n")
  string(APPEND entries "    {\"/${file}\", asset_${index}, sizeof asset_${index}, ${original_size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated at build time from the UI bundle; do not edit.
#include \"shell/asset_table.h\"

namespace marivane::shell {
namespace {
${arrays}
const AssetEntry entries[] = {
${entries}};
}  // namespace

const AssetTable& embedded_assets() {
    static const AssetTable table{std::span<const AssetEntry>(entries)};
    return table;
}

}  // namespace marivane::shell
")
file(WRITE "${OUT_DIR}/embedded_assets.cpp" "${source}")
