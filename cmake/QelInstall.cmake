# What `cmake --install` puts in place, and the Debian package of it (cpack -G DEB):
#   <libdir>/libqel.so.X.Y.Z, its SONAME link libqel.so.X and the development link libqel.so
#   <includedir>/qel.h
#   <bindir>/qel and <mandir>/man1/qel.1.gz
#   <libdir>/pkgconfig/qel.pc
#   <libdir>/cmake/qel/ qelConfig.cmake, qelConfigVersion.cmake, qelTargets*.cmake (qel::qel)
include(CMakePackageConfigHelpers)

# The version lives in project(VERSION); qel.h spells it out for hosts compiled against it,
# so a mismatch stops the configuration rather than shipping a header that lies.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/qel.h qel_version_lines REGEX "^#define QEL_VERSION")
set(qel_header_version "")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "#define QEL_VERSION_${part} ([0-9]+)" m "${qel_version_lines}")
  list(APPEND qel_header_version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN qel_header_version "." qel_header_version)
string(REGEX MATCH "#define QEL_VERSION \"([^\"]*)\"" m "${qel_version_lines}")
if(NOT qel_header_version STREQUAL PROJECT_VERSION OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/qel.h gives version ${qel_header_version} (QEL_VERSION \"${CMAKE_MATCH_1}\"), "
                      "the project ${PROJECT_VERSION}: set the QEL_VERSION macros of qel.h to project(VERSION)")
endif()

set(QEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qel)

install(TARGETS qel EXPORT qelTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/qel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET qel_cli)
  install(TARGETS qel_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # An installed qel finds its library by a path relative to itself, so that a tree installed
  # under any prefix (or moved) runs without LD_LIBRARY_PATH; under a libdir the dynamic
  # linker searches anyway (/usr/lib/<multiarch> of the Debian package) it carries none.
  if(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    file(RELATIVE_PATH qel_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(qel_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${qel_bin_to_lib}")
  endif()
endif()

# The man page, with the project's version in its footer, compressed as Debian installs them.
configure_file(${PROJECT_SOURCE_DIR}/docs/qel.1.in ${PROJECT_BINARY_DIR}/docs/qel.1 @ONLY)
set(QEL_MAN_PAGE ${PROJECT_BINARY_DIR}/docs/qel.1)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/docs/qel.1.gz
  COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/docs/qel.1
  DEPENDS ${PROJECT_BINARY_DIR}/docs/qel.1
  COMMENT "Compressing the man page qel(1)"
  VERBATIM)
add_custom_target(qel_man ALL DEPENDS ${PROJECT_BINARY_DIR}/docs/qel.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/docs/qel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# CMake package: find_package(qel) gives the imported target qel::qel. A later version with
# the same major number (the same SONAME) satisfies a request for an earlier one.
install(EXPORT qelTargets NAMESPACE qel:: DESTINATION ${QEL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qelConfig.cmake
  INSTALL_DESTINATION ${QEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qelConfig.cmake ${PROJECT_BINARY_DIR}/qelConfigVersion.cmake
  DESTINATION ${QEL_CMAKE_DIR})

# pkg-config file. Written at install time, so that its paths are those of the prefix
# installed into (`cmake --install --prefix DIR`, or /usr for the Debian package).
install(CODE "
  get_filename_component(QEL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  set(QEL_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(QEL_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/qel.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/qel.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/qel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package: everything above in one package, its dependencies on the C and C++
# runtime found by dpkg-shlibdeps, a shlibs file and the ldconfig trigger for libqel.so.0.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qel)
set(CPACK_PACKAGE_VENDOR "qel developers")
set(CPACK_PACKAGE_CONTACT "qel developers <qel-dev@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GPS + GLONASS processing library, its C header and the qel host")
set(CPACK_PACKAGE_DESCRIPTION
  "qel unpacks a receiver's measurement frames (type 0x0C), assembles the GPS
and GLONASS navigation data, computes satellite positions and navigation
solutions with integrity monitoring and filtering, and predicts satellite
visibility from almanacs. The package holds the shared library libqel.so.${PROJECT_VERSION_MAJOR},
its header qel.h, pkg-config and CMake files for building against it, and
the qel command-line host with its man page.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Hosts built against 0.x.y run with any later 0.x.y (one SONAME, see the README).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
