include(GoogleTest)

# What goes before a build path handed to a test as a file name: under Wine the build tree is on
# drive Z:, which maps the host's root.
if(WIN32)
  set(INFOGLEAN_TEST_PATH_PREFIX "Z:")
else()
  set(INFOGLEAN_TEST_PATH_PREFIX "")
endif()

# infoglean_add_test(<name> SOURCES ... [LIBS ...])
# A GoogleTest binary run by CTest. Each binary runs in a fresh temporary platform prefix.
function(infoglean_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE infoglean_test_main ${ARG_LIBS})
  if(WIN32)
    # Listed under Wine when ctest runs, once the Wine prefix is there.
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120)
  else()
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()

# infoglean_add_test_module(<name> SOURCES ... [LIBS ...])
# A loadable module that tests load at run time (LoadLibraryA, COM servers, components).
function(infoglean_add_test_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
