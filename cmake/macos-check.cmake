# Toolchain of the macOS check on Linux: clang compiling for <arch>-apple-macos12.3 with libc++,
# against our own framework declarations (platform/macos_decls) as the only system frameworks,
# with glibc's arm64 headers standing in for the C library. Object files only: nothing is linked.
#   cmake -S . -B build-macos-check/arm64 --toolchain cmake/macos-check.cmake -DVTL_MACOS_ARCH=arm64
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 21.4)  # the Darwin release of macOS 12.3
if(NOT VTL_MACOS_ARCH)
  set(VTL_MACOS_ARCH arm64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${VTL_MACOS_ARCH})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VTL_MACOS_ARCH)
set(VTL_MACOS_CHECK ON)

find_program(VTL_CLANGXX NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_CXX_COMPILER ${VTL_CLANGXX})
set(CMAKE_OBJCXX_COMPILER ${VTL_CLANGXX})
set(CMAKE_CXX_COMPILER_TARGET ${VTL_MACOS_ARCH}-apple-macos12.3)
set(CMAKE_OBJCXX_COMPILER_TARGET ${VTL_MACOS_ARCH}-apple-macos12.3)
set(CMAKE_OSX_ARCHITECTURES ${VTL_MACOS_ARCH} CACHE STRING "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET 12.3 CACHE STRING "" FORCE)
set(CMAKE_OSX_SYSROOT "" CACHE STRING "" FORCE)  # no SDK: our declarations instead
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)  # there is no Mach-O linker here
# CMake wants Apple's install_name_tool on Darwin; nothing is linked or installed, so it never runs.
find_program(VTL_TRUE true REQUIRED)
set(CMAKE_INSTALL_NAME_TOOL ${VTL_TRUE})

get_filename_component(_vtl_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(_vtl_decls ${_vtl_root}/platform/macos_decls)
find_path(VTL_LIBCXX_DIR __config PATHS /usr/lib/llvm-14/include/c++/v1 /usr/include/c++/v1
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(VTL_CROSS_LIBC_DIR stdio.h PATHS /usr/aarch64-linux-gnu/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_vtl_flags "-fblocks -nostdinc++ -nostdlibinc -isystem ${VTL_LIBCXX_DIR}")
string(APPEND _vtl_flags " -isystem ${_vtl_decls}/include -isystem ${VTL_CROSS_LIBC_DIR}")
string(APPEND _vtl_flags " -iframework ${_vtl_decls}/Frameworks")
# glibc's own __nonnull and __nullable macros clash with clang's Apple spellings.
string(APPEND _vtl_flags " -U__nonnull -U__nullable -D_GNU_SOURCE")
set(CMAKE_CXX_FLAGS_INIT "${_vtl_flags}")
set(CMAKE_OBJCXX_FLAGS_INIT "${_vtl_flags}")
