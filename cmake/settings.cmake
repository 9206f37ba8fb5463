# Build-time settings: compiled into the executable and the UI bundle. There is no run-time
# configuration. The defaults point at the local development backend (devbackend/) on loopback,
# so a plain build runs against it. A release configuration (MARIVANE_RELEASE=ON, which
# scripts/build-windows sets) must set the production values: release_settings.cmake refuses
# development or test values at configure time.
set(MARIVANE_DEV_BACKEND "http://127.0.0.1:47800")
set(MARIVANE_DEV_UPDATE_ENDPOINT "${MARIVANE_DEV_BACKEND}/updates/latest.json")
set(MARIVANE_API_BASE_URL "${MARIVANE_DEV_BACKEND}" CACHE STRING "Backend API base URL")
set(MARIVANE_DASHBOARD_BASE_URL "${MARIVANE_DEV_BACKEND}" CACHE STRING "Web dashboard base URL")
set(MARIVANE_IP_LOOKUP_URL "${MARIVANE_DEV_BACKEND}" CACHE STRING "IP-geolocation service origin (its /json/ path is asked)")
set(MARIVANE_STUN_URL "" CACHE STRING
  "Default STUN server (stun:host:port); empty: none in a development build, the public default in a release")
set(MARIVANE_UPDATE_ENDPOINT "${MARIVANE_DEV_UPDATE_ENDPOINT}" CACHE STRING "Release manifest address")
set(MARIVANE_UPDATE_PUBKEY "" CACHE STRING "Base64 of the minisign public key file that signs update packages")
option(MARIVANE_TEST_BUILD "Test-only build: also builds marivane-agent-test (debugging port on loopback, test update key)" OFF)
option(MARIVANE_RELEASE "Release configuration: production settings required, checked at configure time" OFF)

# The throwaway key that signs the local backend's test feeds. Its secret half is in the
# repository, so only the test executable may trust it (agent/CMakeLists.txt).
file(READ ${CMAKE_CURRENT_LIST_DIR}/../shell/updater/tests/keys/feed-test.pub.base64 MARIVANE_TEST_UPDATE_PUBKEY)
string(STRIP "${MARIVANE_TEST_UPDATE_PUBKEY}" MARIVANE_TEST_UPDATE_PUBKEY)

if(MARIVANE_RELEASE)
  include(${CMAKE_CURRENT_LIST_DIR}/release_settings.cmake)
endif()
