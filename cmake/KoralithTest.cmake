# koralith_gtest(NAME SOURCES ... LIBRARIES ... [OWN_MAIN] [PRE_TEST] [ENVIRONMENT VAR=VALUE ...])
# One binary of GoogleTest cases, built with the project's warnings and registered case by case
# with CTest. OWN_MAIN: the sources bring main() (to start a Qt application first). PRE_TEST:
# list the cases when the tests run, not at build time (for binaries that need a built module).
include(GoogleTest)

function(koralith_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_MAIN;PRE_TEST" "" "SOURCES;LIBRARIES;ENVIRONMENT")
  add_executable(${name} ${arg_SOURCES})
  if(arg_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  endif()
  koralith_warnings(${name})
  set(options)
  if(arg_PRE_TEST)
    list(APPEND options DISCOVERY_MODE PRE_TEST)
  endif()
  if(arg_ENVIRONMENT)
    list(APPEND options PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} ${options})
endfunction()
