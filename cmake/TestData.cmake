# The real receiver data of the tests and benchmarks, kept in tests/data (its README.md gives
# each file's origin and licence). Files above 16 KiB are stored gzip-compressed; this unpacks
# the whole tree into the build tree at configure time, under the original names, and a
# changed or added file there configures again.
#
# QEL_TEST_DATA_DIR is the tree the tests and benchmarks read (their QEL_SHARED_DATA define):
# the unpacked copy unless set to another tree of the same layout, uncompressed.
set(QEL_TEST_DATA_UNPACKED "${CMAKE_BINARY_DIR}/testdata")
set(QEL_TEST_DATA_DIR "${QEL_TEST_DATA_UNPACKED}" CACHE PATH
  "Real-data tree of the tests and benchmarks (layout of tests/data, uncompressed)")
if(NOT QEL_TEST_DATA_DIR)  # set empty: back to the unpacked copy
  set_property(CACHE QEL_TEST_DATA_DIR PROPERTY VALUE "${QEL_TEST_DATA_UNPACKED}")
endif()

find_program(QEL_GZIP gzip REQUIRED)
set(_qel_data_src "${PROJECT_SOURCE_DIR}/tests/data")
file(GLOB_RECURSE _qel_data_files RELATIVE "${_qel_data_src}" CONFIGURE_DEPENDS "${_qel_data_src}/*")
foreach(rel IN LISTS _qel_data_files)
  set(in "${_qel_data_src}/${rel}")
  if(rel MATCHES "^(.*)\\.gz$")
    set(out "${QEL_TEST_DATA_UNPACKED}/${CMAKE_MATCH_1}")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${in}")
    if(NOT EXISTS "${out}" OR "${in}" IS_NEWER_THAN "${out}")
      get_filename_component(dir "${out}" DIRECTORY)
      file(MAKE_DIRECTORY "${dir}")
      execute_process(COMMAND "${QEL_GZIP}" -dc "${in}" OUTPUT_FILE "${out}.part" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        file(REMOVE "${out}.part")
        message(FATAL_ERROR "cannot unpack tests/data/${rel}: gzip said ${rc}")
      endif()
      file(RENAME "${out}.part" "${out}")
    endif()
  else()
    configure_file("${in}" "${QEL_TEST_DATA_UNPACKED}/${rel}" COPYONLY)
  endif()
endforeach()
message(STATUS "Real test data: ${QEL_TEST_DATA_DIR}")
