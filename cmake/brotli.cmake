# marivane_brotli_dec: the brotli decoder for the embedded UI assets.
# Linux links Debian's libbrotlidec; the mingw build compiles the decoder from Debian's source
# package (fetched by scripts/bootstrap), since Debian ships no mingw build of it.
if(TARGET marivane_brotli_dec)
  return()
endif()
if(WIN32)
  marivane_debian_source(brotli BROTLI_SOURCE_DIR)
  file(GLOB brotli_dec_sources "${BROTLI_SOURCE_DIR}/c/common/*.c" "${BROTLI_SOURCE_DIR}/c/dec/*.c")
  add_library(marivane_brotli_dec STATIC ${brotli_dec_sources})
  target_include_directories(marivane_brotli_dec SYSTEM PUBLIC "${BROTLI_SOURCE_DIR}/c/include")
  target_compile_options(marivane_brotli_dec PRIVATE -w)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  add_library(marivane_brotli_dec INTERFACE)
  target_link_libraries(marivane_brotli_dec INTERFACE PkgConfig::BROTLIDEC)
endif()
