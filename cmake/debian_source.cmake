# marivane_debian_source(NAME OUT_VAR): unpacks the Debian source package NAME (downloaded by
# scripts/bootstrap into .cache/debian-src/NAME/, listed in scripts/source-packages.txt) into the
# build tree at configure time and sets OUT_VAR to its top folder. Used for C libraries that
# Debian does not ship built for mingw.
function(marivane_debian_source name out_var)
  file(GLOB tarballs "${PROJECT_SOURCE_DIR}/.cache/debian-src/${name}/*.orig.tar.*")
  if(NOT tarballs)
    message(FATAL_ERROR "Source package ${name} is missing: run scripts/bootstrap (it is listed in scripts/source-packages.txt)")
  endif()
  list(GET tarballs 0 tarball)
  set(dest "${CMAKE_BINARY_DIR}/_deps/src-${name}")
  if(NOT EXISTS "${dest}/.unpacked")
    file(REMOVE_RECURSE "${dest}")
    file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${dest}")
    file(WRITE "${dest}/.unpacked" "${tarball}")
  endif()
  file(GLOB top LIST_DIRECTORIES true "${dest}/*")
  list(FILTER top EXCLUDE REGEX "/\\.unpacked$")
  list(GET top 0 top_dir)
  set(${out_var} "${top_dir}" PARENT_SCOPE)
endfunction()
