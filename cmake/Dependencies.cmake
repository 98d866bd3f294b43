# System libraries, all from Debian's packages (see README).
if(ORV_STATIC_DEPS)
  # Static libraries only. Debian's MinGW zlib ships both libz.a and the
  # import library of a DLL that a shop's PC does not have: the static one is
  # taken (the system's own import libraries end in .a too).
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# Header-only: a prefix without its CMake package (the Windows cross build
# copies just the headers) gets an interface target of its own.
find_package(nlohmann_json QUIET)
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${NLOHMANN_JSON_INCLUDE_DIR})
endif()
find_package(fmt REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(LIBB2 REQUIRED IMPORTED_TARGET libb2)
# The shop's history (Debian's libsqlite3-dev; on Windows the amalgamation
# from Debian's sqlite3 source, cross-built by tools/build-windows.sh).
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
# poppler's core: the document model and its text extraction, the same on
# every system (Debian's libpoppler-private-dev on Linux, the cross-built
# prefix on Windows; its C++ wrapper needs iconv, which MinGW lacks).
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler)
if(ORV_STATIC_DEPS)
  # Static libraries: what their .pc files list as private dependencies.
  # A static poppler needs FreeType (and FreeType zlib).
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  set_property(TARGET PkgConfig::POPPLER APPEND PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::FREETYPE)
  set_property(TARGET PkgConfig::GLFW APPEND PROPERTY INTERFACE_LINK_LIBRARIES gdi32)
  set_property(TARGET PkgConfig::PCRE2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)
  set_property(TARGET PkgConfig::EPOXY APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ORV_STATIC_EPOXY)
endif()
find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
if(ORV_WITH_QT)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
endif()
