# Build-time settings: compiled into the executable and the UI bundle. There is no run-time
# configuration. The defaults point at the local development backend (devbackend/) on loopback;
# a release build sets the production values.
set(MARIVANE_DEV_BACKEND "http://127.0.0.1:47800")
set(MARIVANE_API_BASE_URL "${MARIVANE_DEV_BACKEND}" CACHE STRING "Backend API base URL")
set(MARIVANE_DASHBOARD_BASE_URL "${MARIVANE_DEV_BACKEND}" CACHE STRING "Web dashboard base URL")
set(MARIVANE_IP_LOOKUP_URL "${MARIVANE_DEV_BACKEND}" CACHE STRING "IP-geolocation service origin (its /json/ path is asked)")
set(MARIVANE_STUN_URL "" CACHE STRING "Default STUN server (stun:host:port); empty for none")
set(MARIVANE_UPDATE_ENDPOINT "${MARIVANE_DEV_BACKEND}/updates/latest.json" CACHE STRING "Release manifest address")
set(MARIVANE_UPDATE_PUBKEY "" CACHE STRING "Base64 of the minisign public key file that signs update packages")
option(MARIVANE_TEST_BUILD "Test-only build: opens the web engine's remote-debugging port on loopback" OFF)
# A test build without a configured update key trusts the throwaway key that signs the
# local backend's test feeds (its secret half is in the repository: never for a release).
if(MARIVANE_TEST_BUILD AND MARIVANE_UPDATE_PUBKEY STREQUAL "")
  file(READ ${CMAKE_CURRENT_LIST_DIR}/../host/shell/updater/tests/keys/feed-test.pub.base64 MARIVANE_UPDATE_PUBKEY)
  string(STRIP "${MARIVANE_UPDATE_PUBKEY}" MARIVANE_UPDATE_PUBKEY)
endif()
