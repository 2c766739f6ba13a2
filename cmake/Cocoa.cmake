# The macOS platform side: its sources, the compiler settings they are built with (the same on a
# Mac and in the check on Linux), the frameworks, and the .app bundle of the console.
set(VTL_COCOA_SOURCES
  ${PROJECT_SOURCE_DIR}/platform/windowhost_cocoa.mm
  ${PROJECT_SOURCE_DIR}/platform/credstore_keychain.cpp
  ${PROJECT_SOURCE_DIR}/platform/single_instance_cocoa.cpp
  ${PROJECT_SOURCE_DIR}/cmd/console/native_cocoa.mm)

# Mistakes that compile silently otherwise: a selector nobody declares, a method missing from a
# class or protocol, an API newer than macOS 12.3 outside @available, a nil passed where
# the API wants an object.
set(VTL_COCOA_WARNINGS
  -Wobjc-method-access -Wundeclared-selector -Wincomplete-implementation -Wprotocol
  -Wunguarded-availability -Wnullable-to-nonnull-conversion)

set(VTL_COCOA_FRAMEWORKS AppKit WebKit Foundation LocalAuthentication Security)

function(_vtl_cocoa_settings target)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:OBJCXX>:-fobjc-arc> ${VTL_COCOA_WARNINGS})
  set_target_properties(${target} PROPERTIES XCODE_ATTRIBUTE_CLANG_ENABLE_OBJC_ARC YES)
endfunction()

# The platform side as a library of the program, with its frameworks.
function(vtl_cocoa_library target)
  add_library(${target} STATIC ${VTL_COCOA_SOURCES})
  _vtl_cocoa_settings(${target})
  target_link_libraries(${target} PUBLIC vtl_core)
  foreach(framework IN LISTS VTL_COCOA_FRAMEWORKS)
    target_link_libraries(${target} PUBLIC "-framework ${framework}")
  endforeach()
endfunction()

# The check: the same sources and settings, compiled to object files and linked to nothing.
function(vtl_cocoa_check_objects)
  find_path(VTL_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  # Only nlohmann/ of that folder: the rest of it is the host's C library.
  set(headers ${CMAKE_BINARY_DIR}/third_party_headers)
  file(MAKE_DIRECTORY ${headers})
  file(CREATE_LINK ${VTL_NLOHMANN_DIR}/nlohmann ${headers}/nlohmann SYMBOLIC)
  add_library(vtl_cocoa_check OBJECT ${VTL_COCOA_SOURCES})
  _vtl_cocoa_settings(vtl_cocoa_check)
  target_include_directories(vtl_cocoa_check SYSTEM PRIVATE ${headers})
endfunction()

# The console as "Vantrel Console.app", with our Info.plist.
function(vtl_cocoa_bundle target)
  set_target_properties(${target} PROPERTIES
    MACOSX_BUNDLE TRUE
    OUTPUT_NAME "Vantrel Console"
    MACOSX_BUNDLE_INFO_PLIST ${PROJECT_SOURCE_DIR}/cmd/console/Info.plist.in
    MACOSX_BUNDLE_BUNDLE_NAME "Vantrel Console"
    MACOSX_BUNDLE_GUI_IDENTIFIER "org.vantrel.Console"
    MACOSX_BUNDLE_SHORT_VERSION_STRING "1.0"
    MACOSX_BUNDLE_BUNDLE_VERSION "1"
    XCODE_ATTRIBUTE_PRODUCT_BUNDLE_IDENTIFIER "org.vantrel.Console")
endfunction()
