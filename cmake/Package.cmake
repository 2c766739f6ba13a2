# The Debian package, made by CPack from the install rules: `bash scripts/package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel-console)
set(CPACK_PACKAGE_VENDOR Vantrel)
set(CPACK_PACKAGE_CONTACT "Vantrel <support@vantrel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vantrel remote-assistance console")
# The extended description, in lines that fit lintian's 80 columns once CPack has put a blank in
# front of each; an empty line separates paragraphs.
set(CPACK_PACKAGE_DESCRIPTION
    "Opens the console page of the Vantrel remote-assistance service in one
desktop window: on the primary server, or on the fallback server when the
primary fails an HTTPS health probe and the fallback passes one. One console
runs per session.

The page can keep one key per server in the user's keyring (Secret Service),
handed back only after a fingerprint check (fprintd).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped as Debian's dh_strip does it (cmake/PackageStrip.cmake), after CPack's own strip.
set(CPACK_STRIP_FILES ON)
set(CPACK_VTL_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStrip.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VTL_PROJECT_URL}")
# Dependencies come from the shared libraries the console links, as dpkg-shlibdeps finds them,
# after the programs that the page's confined web process needs: WebKit runs it under bubblewrap,
# with the buses filtered by xdg-dbus-proxy, and the console loads no page without them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The key functions: without fprintd they answer "none"; without a Secret Service provider nothing
# can be stored. The providers are those that Debian's own Secret Service clients recommend
# (python3-secretstorage): GNOME's keyring, KDE's wallet from 5.97 on, which serves the Secret
# Service (kwallet6 on Debian 13, libkf5wallet-bin on Debian 12, each alternative missing from the
# other release passed over), or KeePassXC.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fprintd, gnome-keyring | kwallet6 | libkf5wallet-bin (>= 5.97) | keepassxc")

# A package never trusts a test CA: packaging a build made with one is refused.
if(NOT VTL_EXTRA_CA_FILE STREQUAL "")
  set(_vtl_refusal ${CMAKE_CURRENT_BINARY_DIR}/cpack-refuse-extra-ca.cmake)
  file(WRITE ${_vtl_refusal}
       "message(FATAL_ERROR \"This build trusts an extra CA (VTL_EXTRA_CA_FILE): it cannot be packaged.\")\n")
  list(PREPEND CPACK_PRE_BUILD_SCRIPTS ${_vtl_refusal})
endif()

include(CPack)
