# FindRTKLIB: RTKLIB as Debian's librtklib-dev ships it, for differential tests.
#
# The package has the library (-lRTKLib) but no header; tools/rtklib/fetch-rtklib-header.sh
# takes rtklib.h from Debian's source package of the same version and leaves it in
# build/_deps/rtklib unless told otherwise. Point RTKLIB_INCLUDE_DIR elsewhere to use another
# copy.
#
# Result: RTKLIB_FOUND, and the imported target RTKLIB::RTKLIB carrying the header path (as a
# system include: the header is not warning-clean) and the compile definitions of Debian's
# build. Those definitions change the size of RTKLIB's structures (NFREQ, NEXOBS, the enabled
# systems), so every translation unit that includes rtklib.h must see exactly these.
#
# A program linking RTKLib must define showmsg(), settspan() and settime(), which the library
# leaves to its host (tests/rtklib/stubs.c).

find_library(RTKLIB_LIBRARY NAMES RTKLib rtklib)
find_path(RTKLIB_INCLUDE_DIR rtklib.h
  HINTS "${PROJECT_SOURCE_DIR}/build/_deps/rtklib" "${CMAKE_BINARY_DIR}/_deps/rtklib"
  DOC "Folder holding rtklib.h of the installed RTKLib (tools/rtklib/fetch-rtklib-header.sh)")

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(RTKLIB REQUIRED_VARS RTKLIB_LIBRARY RTKLIB_INCLUDE_DIR)

if(RTKLIB_FOUND AND NOT TARGET RTKLIB::RTKLIB)
  add_library(RTKLIB::RTKLIB UNKNOWN IMPORTED GLOBAL)
  set_target_properties(RTKLIB::RTKLIB PROPERTIES
    IMPORTED_LOCATION "${RTKLIB_LIBRARY}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${RTKLIB_INCLUDE_DIR}"
    INTERFACE_INCLUDE_DIRECTORIES "${RTKLIB_INCLUDE_DIR}"
    # Debian's build of RTKLib 2.4.3 b34 (RTKLib.pri of the source package).
    INTERFACE_COMPILE_DEFINITIONS "ENAGLO;ENAQZS;ENAGAL;ENACMP;ENAIRN;NFREQ=5;NEXOBS=3")
  find_library(RTKLIB_M_LIBRARY m)
  find_package(Threads)
  set(_rtklib_deps "")
  if(RTKLIB_M_LIBRARY)
    list(APPEND _rtklib_deps "${RTKLIB_M_LIBRARY}")
  endif()
  if(Threads_FOUND)
    list(APPEND _rtklib_deps Threads::Threads)
  endif()
  set_target_properties(RTKLIB::RTKLIB PROPERTIES INTERFACE_LINK_LIBRARIES "${_rtklib_deps}")
  unset(_rtklib_deps)
endif()

mark_as_advanced(RTKLIB_LIBRARY RTKLIB_INCLUDE_DIR RTKLIB_M_LIBRARY)
