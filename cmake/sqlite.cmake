# marivane_sqlite: SQLite for the outbox store.
# Linux links Debian's libsqlite3; the mingw build compiles the amalgamation, which Debian's
# `sqlite3` source package (fetched by scripts/bootstrap) makes with its own build rules and tcl.
if(TARGET marivane_sqlite)
  return()
endif()
if(WIN32)
  marivane_debian_source(sqlite3 SQLITE_SOURCE_DIR)
  set(amalgamation "${CMAKE_BINARY_DIR}/_deps/sqlite3-amalgamation")
  if(NOT EXISTS "${amalgamation}/.made")
    file(REMOVE_RECURSE "${amalgamation}")
    file(MAKE_DIRECTORY "${amalgamation}")
    # A host build folder: the generators run on this machine, so the cross compiler stays out.
    execute_process(
      COMMAND env -u CC -u CFLAGS -u CPPFLAGS -u LDFLAGS sh -c "'${SQLITE_SOURCE_DIR}/configure' >configure.log 2>&1 && make sqlite3.c >make.log 2>&1"
      WORKING_DIRECTORY "${amalgamation}"
      RESULT_VARIABLE made)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "Making the SQLite amalgamation failed (needs tcl): see ${amalgamation}/make.log")
    endif()
    file(WRITE "${amalgamation}/.made" "${SQLITE_SOURCE_DIR}")
  endif()
  add_library(marivane_sqlite STATIC "${amalgamation}/sqlite3.c")
  target_include_directories(marivane_sqlite SYSTEM PUBLIC "${amalgamation}")
  target_compile_definitions(marivane_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
  target_compile_options(marivane_sqlite PRIVATE -w -O2)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
  add_library(marivane_sqlite INTERFACE)
  target_link_libraries(marivane_sqlite INTERFACE PkgConfig::SQLITE3)
endif()
