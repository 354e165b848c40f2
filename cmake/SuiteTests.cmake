# Run as a script after a test executable links: writes one CTest test per GoogleTest suite.
# A process per test case spent more time starting (a sanitised binary takes seconds to load)
# than testing; a suite's cases share their fixtures' helpers anyway.
# Inputs: EXE (the executable), OUT (the file to write), DIR (the working folder), ENV (a
# CTest environment list, "|"-separated).
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()
string(REPLACE "|" ";" environment "${ENV}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # Suites start a line and end with a dot; their cases are indented.
  if(NOT line MATCHES "^([A-Za-z0-9_/]+)\\.")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  if(suite MATCHES "(^|/)DISABLED_")
    continue()
  endif()
  string(APPEND script
    "add_test([==[${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${DIR}]==]"
    " ENVIRONMENT [==[${environment}]==])\n")
endforeach()
file(WRITE "${OUT}" "${script}")
