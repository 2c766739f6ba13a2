# The Debian package, made by CPack from the install rules: `bash scripts/package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel-console)
set(CPACK_PACKAGE_VENDOR Vantrel)
set(CPACK_PACKAGE_CONTACT "Vantrel <support@vantrel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vantrel remote-assistance console")
set(CPACK_PACKAGE_DESCRIPTION
    "Opens the console page of the Vantrel remote-assistance service in one desktop window, on the
primary server or its fallback, and keeps one key per server in the user's keyring, released
only after a fingerprint check.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VTL_PROJECT_URL}")
# Dependencies come from the shared libraries the console links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# A package never trusts a test CA: packaging a build made with one is refused.
if(NOT VTL_EXTRA_CA_FILE STREQUAL "")
  set(_vtl_refusal ${CMAKE_CURRENT_BINARY_DIR}/cpack-refuse-extra-ca.cmake)
  file(WRITE ${_vtl_refusal}
       "message(FATAL_ERROR \"This build trusts an extra CA (VTL_EXTRA_CA_FILE): it cannot be packaged.\")\n")
  set(CPACK_PRE_BUILD_SCRIPTS ${_vtl_refusal})
endif()

include(CPack)
