# marivane_ui_assets(TARGET): builds the UI bundle from ui/ with the build-time settings,
# compresses every output file with brotli and compiles the generated asset table into the
# static library TARGET (it defines marivane::shell::embedded_assets()).
find_program(MARIVANE_NPM npm REQUIRED)
find_program(MARIVANE_BROTLI brotli REQUIRED)

function(marivane_ui_assets target)
  set(ui_dir "${PROJECT_SOURCE_DIR}/ui")
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/ui-bundle")
  set(generated "${out_dir}/embedded_assets.cpp")
  # The bundle's inputs: sources, page assets and build configuration (not node_modules,
  # dist or the tests).
  file(GLOB_RECURSE ui_inputs CONFIGURE_DEPENDS
    "${ui_dir}/agent/*" "${ui_dir}/live/*" "${ui_dir}/assets/*" "${ui_dir}/bundle/*")
  file(GLOB ui_config CONFIGURE_DEPENDS "${ui_dir}/*.json" "${ui_dir}/*.ts" "${ui_dir}/.env*")
  add_custom_command(OUTPUT "${generated}"
    COMMAND "${CMAKE_COMMAND}"
      "-DUI_DIR=${ui_dir}" "-DOUT_DIR=${out_dir}" "-DNPM=${MARIVANE_NPM}" "-DBROTLI=${MARIVANE_BROTLI}"
      "-DAPI_BASE_URL=${MARIVANE_API_BASE_URL}" "-DDASHBOARD_BASE_URL=${MARIVANE_DASHBOARD_BASE_URL}"
      "-DIP_LOOKUP_URL=${MARIVANE_IP_LOOKUP_URL}" "-DSTUN_URL=${MARIVANE_STUN_URL}"
      -P "${PROJECT_SOURCE_DIR}/cmake/build_ui_assets.cmake"
    DEPENDS ${ui_inputs} ${ui_config} "${PROJECT_SOURCE_DIR}/cmake/build_ui_assets.cmake"
    COMMENT "Building the UI bundle and its compressed asset table"
    VERBATIM)
  add_library(${target} STATIC "${generated}")
endfunction()
