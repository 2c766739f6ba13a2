# Install rules: the console and what a desktop needs to list, launch and describe it. The
# Debian package (cmake/Package.cmake) is made from these same rules.
include(GNUInstallDirs)

set(VTL_APP_ID org.vantrel.Console)
set(VTL_PROJECT_URL "https://vantrel.example/console" CACHE STRING
    "Project home page, also where the README's screenshot is published")
set(VTL_RELEASE_DATE "2026-12-18")

find_program(VTL_RSVG_CONVERT rsvg-convert REQUIRED)
set(_vtl_icon_png ${CMAKE_CURRENT_BINARY_DIR}/data/${VTL_APP_ID}.png)
add_custom_command(
  OUTPUT ${_vtl_icon_png}
  COMMAND ${VTL_RSVG_CONVERT} --width 128 --height 128 --format png
          --output ${_vtl_icon_png} ${PROJECT_SOURCE_DIR}/data/${VTL_APP_ID}.svg
  DEPENDS ${PROJECT_SOURCE_DIR}/data/${VTL_APP_ID}.svg
  COMMENT "Rendering the 128 px icon" VERBATIM)
add_custom_target(vtl_icon ALL DEPENDS ${_vtl_icon_png})

configure_file(${PROJECT_SOURCE_DIR}/data/${VTL_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/data/${VTL_APP_ID}.metainfo.xml @ONLY)

install(TARGETS vantrel-console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/${VTL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VTL_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_vtl_icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/${VTL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
