include(GoogleTest)

# What goes before a build path handed to a test as a file name: under Wine the build tree is on
# drive Z:, which maps the host's root.
if(WIN32)
  set(INFOGLEAN_TEST_PATH_PREFIX "Z:")
else()
  set(INFOGLEAN_TEST_PATH_PREFIX "")
endif()

# The regsvr32 that tests register modules with: on Windows the system's, here the platform's tool.
if(WIN32)
  set(INFOGLEAN_REGSVR32 "C:/windows/system32/regsvr32.exe")
  set(INFOGLEAN_REGSVR32_TARGET "")
else()
  set(INFOGLEAN_REGSVR32 "$<TARGET_FILE:regsvr32>")
  set(INFOGLEAN_REGSVR32_TARGET regsvr32)
endif()

# infoglean_add_test(<name> SOURCES ... [LIBS ...] [WINE_EXCLUDE <gtest pattern> ...])
# A GoogleTest binary run by CTest. Each binary runs in a fresh temporary platform prefix.
# WINE_EXCLUDE names tests that the Windows build does not run under Wine (say why beside it).
function(infoglean_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;WINE_EXCLUDE" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE infoglean_test_main ${ARG_LIBS})
  if(WIN32)
    # The process's ANSI code page is UTF-8, as on the stand-in: its application manifest, resource
    # type 24 (RT_MANIFEST) with ID 1, the one a process is created with.
    infoglean_add_resource(${name} TYPE 24 ID 1 FILE ${PROJECT_SOURCE_DIR}/cmake/utf8-ansi-code-page.manifest)
    # Listed under Wine when ctest runs, once the Wine prefix is there.
    set(filter "")
    if(ARG_WINE_EXCLUDE)
      list(JOIN ARG_WINE_EXCLUDE ":" excluded)
      set(filter TEST_FILTER "-${excluded}")
    endif()
    # Every test takes seconds at most: a stuck one is stopped early.
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${filter}
                         PROPERTIES TIMEOUT 30)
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
