# Build-time server settings. A malformed value stops the configure step and names the setting.
set(VTL_PRIMARY_SERVER "https://console.vantrel.example" CACHE STRING
    "Primary console server: absolute https base address, no path")
set(VTL_FALLBACK_SERVER "" CACHE STRING
    "Fallback console server: absolute https base address with a port, or empty (probing off)")
set(VTL_EXTRA_CA_FILE "" CACHE STRING
    "Tests and demo only: one more PEM CA trusted by the probe and the web engine; empty in a release")

set(_vtl_host "([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])")

function(_vtl_check_port setting value)
  if(value MATCHES ":([0-9]+)$")
    if(CMAKE_MATCH_1 LESS 1 OR CMAKE_MATCH_1 GREATER 65535)
      message(FATAL_ERROR "${setting}: port out of range in '${value}'")
    endif()
  endif()
endfunction()

if(NOT VTL_PRIMARY_SERVER MATCHES "^https://${_vtl_host}(:[0-9]+)?$")
  message(FATAL_ERROR "VTL_PRIMARY_SERVER must be an absolute https base address without path, "
                      "user information or trailing '/': got '${VTL_PRIMARY_SERVER}'")
endif()
_vtl_check_port(VTL_PRIMARY_SERVER "${VTL_PRIMARY_SERVER}")

if(NOT VTL_FALLBACK_SERVER STREQUAL "")
  if(NOT VTL_FALLBACK_SERVER MATCHES "^https://${_vtl_host}:[0-9]+$")
    message(FATAL_ERROR "VTL_FALLBACK_SERVER must be empty or an absolute https base address with "
                        "a port and without path: got '${VTL_FALLBACK_SERVER}'")
  endif()
  _vtl_check_port(VTL_FALLBACK_SERVER "${VTL_FALLBACK_SERVER}")
endif()

if(NOT VTL_EXTRA_CA_FILE STREQUAL "")
  if(NOT VTL_EXTRA_CA_FILE MATCHES "^/[^\"\\\\\n]*$")
    message(FATAL_ERROR "VTL_EXTRA_CA_FILE must be empty or an absolute path without quotes or "
                        "backslashes: got '${VTL_EXTRA_CA_FILE}'")
  endif()
endif()
