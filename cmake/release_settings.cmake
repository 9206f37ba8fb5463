# A release configuration (MARIVANE_RELEASE=ON) refuses, at configure time, every setting that
# only suits development or tests, and names each one in a single message.

# The STUN server a release uses when none is configured: a public server on port 19302.
set(MARIVANE_RELEASE_DEFAULT_STUN_URL "stun:stun.l.google.com:19302")
if(MARIVANE_STUN_URL STREQUAL "")
  set(MARIVANE_STUN_URL "${MARIVANE_RELEASE_DEFAULT_STUN_URL}")
endif()

set(release_problems "")
if(MARIVANE_TEST_BUILD)
  list(APPEND release_problems "MARIVANE_TEST_BUILD is ON: a release configuration builds no test executable")
endif()
if(MARIVANE_UPDATE_PUBKEY STREQUAL "")
  list(APPEND release_problems "MARIVANE_UPDATE_PUBKEY is empty: set the Base64 of the release signing key's .pub file")
elseif(MARIVANE_UPDATE_PUBKEY STREQUAL MARIVANE_TEST_UPDATE_PUBKEY)
  list(APPEND release_problems "MARIVANE_UPDATE_PUBKEY is the test feeds' key, whose secret half is in the repository")
endif()

# Loopback names: the local development backend (or anything else on the building machine).
set(loopback_host "^(localhost|.*\\.localhost|127\\.[0-9.]+|0\\.0\\.0\\.0|\\[::1?\\]|\\[::ffff:127\\.[0-9.]+\\])$")
function(release_host_of url out)
  # (REGEX REPLACE would also strip a "host:" that follows: its ^ matches again after each match.)
  string(REGEX MATCH "^[A-Za-z][A-Za-z0-9+.-]*:(//)?([^@/?#]*@)?" prefix "${url}")
  string(LENGTH "${prefix}" prefix_length)
  string(SUBSTRING "${url}" ${prefix_length} -1 rest)
  string(REGEX MATCH "^(\\[[^]]*\\]|[^:/?#]*)" host "${rest}")
  string(TOLOWER "${host}" host)
  set(${out} "${host}" PARENT_SCOPE)
endfunction()

set(MARIVANE_DEV_DEFAULT_API_BASE_URL "${MARIVANE_DEV_BACKEND}")
set(MARIVANE_DEV_DEFAULT_DASHBOARD_BASE_URL "${MARIVANE_DEV_BACKEND}")
set(MARIVANE_DEV_DEFAULT_IP_LOOKUP_URL "${MARIVANE_DEV_BACKEND}")
set(MARIVANE_DEV_DEFAULT_UPDATE_ENDPOINT "${MARIVANE_DEV_UPDATE_ENDPOINT}")
foreach(name API_BASE_URL DASHBOARD_BASE_URL IP_LOOKUP_URL UPDATE_ENDPOINT)
  set(value "${MARIVANE_${name}}")
  release_host_of("${value}" host)
  if(value STREQUAL MARIVANE_DEV_DEFAULT_${name})
    list(APPEND release_problems "MARIVANE_${name} is left at its development default (${value})")
  elseif(host MATCHES "${loopback_host}")
    list(APPEND release_problems "MARIVANE_${name} points at the local development backend (${value})")
  elseif(NOT value MATCHES "^https://[^/?#]")
    list(APPEND release_problems "MARIVANE_${name} is not an https address (${value})")
  endif()
endforeach()

release_host_of("${MARIVANE_STUN_URL}" stun_host)
if(NOT MARIVANE_STUN_URL MATCHES "^stuns?:")
  list(APPEND release_problems "MARIVANE_STUN_URL is not a stun: address (${MARIVANE_STUN_URL})")
elseif(stun_host MATCHES "${loopback_host}")
  list(APPEND release_problems "MARIVANE_STUN_URL points at the local machine (${MARIVANE_STUN_URL})")
endif()

# A Windows release packs Microsoft's x64 WebView2 loader DLL beside the agent; it is not built here.
if(WIN32)
  set(MARIVANE_WEBVIEW2_LOADER "" CACHE FILEPATH "Microsoft's x64 WebView2Loader.dll (WebView2 SDK)")
  set(loader_source "Microsoft's WebView2 SDK NuGet package Microsoft.Web.WebView2, file build/native/x64/WebView2Loader.dll")
  set(loader_info "")
  if(EXISTS "${MARIVANE_WEBVIEW2_LOADER}" AND NOT IS_DIRECTORY "${MARIVANE_WEBVIEW2_LOADER}")
    execute_process(COMMAND ${MINGW_TRIPLET}-objdump -f -p "${MARIVANE_WEBVIEW2_LOADER}"
      OUTPUT_VARIABLE loader_info ERROR_QUIET)
  endif()
  if(NOT loader_info MATCHES "file format pei-x86-64" OR NOT loader_info MATCHES "CreateCoreWebView2EnvironmentWithOptions")
    list(APPEND release_problems "MARIVANE_WEBVIEW2_LOADER is not the x64 WebView2 loader DLL (${MARIVANE_WEBVIEW2_LOADER}): take it from ${loader_source}")
  endif()
endif()

if(release_problems)
  list(JOIN release_problems "\n  - " listed)
  message(FATAL_ERROR "Release configuration refused (MARIVANE_RELEASE=ON):\n  - ${listed}\n"
    "A release sets every endpoint to its production https address and MARIVANE_UPDATE_PUBKEY to the "
    "release signing key (README: Windows release build).")
endif()
