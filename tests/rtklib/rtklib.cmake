# The RTKLib host for differential tests: include() it from a test folder's CMakeLists.txt.
#
# Defines qel_rtklib_host (an object library with RTKLib's host functions, the wrapper header
# qel_rtklib.h and RTKLIB::RTKLIB) when RTKLIB is found and QEL_WITH_RTKLIB is not OFF.
# QEL_HAVE_RTKLIB tells the folder which way it went.
if(NOT TARGET qel_rtklib_host)
  if(NOT DEFINED RTKLIB_FOUND)
    list(APPEND CMAKE_MODULE_PATH "${PROJECT_SOURCE_DIR}/cmake")
    find_package(RTKLIB)
  endif()
  if(RTKLIB_FOUND AND (NOT DEFINED QEL_WITH_RTKLIB OR QEL_WITH_RTKLIB))
    # An object library: the stubs must be linked in although no test object calls them.
    add_library(qel_rtklib_host OBJECT "${CMAKE_CURRENT_LIST_DIR}/stubs.c")
    target_include_directories(qel_rtklib_host PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
    target_link_libraries(qel_rtklib_host PUBLIC RTKLIB::RTKLIB)
  endif()
endif()
if(TARGET qel_rtklib_host)
  set(QEL_HAVE_RTKLIB ON)
else()
  set(QEL_HAVE_RTKLIB OFF)
endif()
