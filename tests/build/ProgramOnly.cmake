# A packager's build: configured with BUILD_TESTING=OFF where no test or timing library can be
# found, it must configure, build nothing but the program, and not turn warnings into errors.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P ProgramOnly.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja -DBUILD_TESTING=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring without the test libraries failed:\n${output}")
endif()

file(STRINGS ${WORK_DIR}/CMakeCache.txt werror REGEX "^IPSTATUS_WERROR:")
if(NOT werror STREQUAL "IPSTATUS_WERROR:BOOL=OFF")
  message(FATAL_ERROR "warnings are errors by default: ${werror}")
endif()

# The top-level targets, one "name: rule" a line.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} -- -t targets
  RESULT_VARIABLE status OUTPUT_VARIABLE targets ERROR_VARIABLE targets)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "no list of targets:\n${targets}")
endif()
# The command users start and the program it starts.
foreach(wanted IN ITEMS ipstatus ipstatus_program)
  if(NOT targets MATCHES "(^|\n)${wanted}: ")
    message(FATAL_ERROR "${wanted} is not built:\n${targets}")
  endif()
endforeach()
# Both files are named ipstatus; the short name must build the command (and with it the
# program), as scripts and users ask for it.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} -- -t query ipstatus
  RESULT_VARIABLE status OUTPUT_VARIABLE query ERROR_VARIABLE query)
if(NOT status EQUAL 0 OR NOT query MATCHES "phony\n *bundle/bin/ipstatus\n")
  message(FATAL_ERROR "the target ipstatus is not the command bundle/bin/ipstatus:\n${query}")
endif()
foreach(other IN ITEMS unit_tests platform_tests test_doubles app_bench floor_indicator)
  if(targets MATCHES "(^|\n)${other}: ")
    message(FATAL_ERROR "${other} is built too")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
