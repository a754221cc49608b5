# infoglean_add_acquirer(<target> [UNBUNDLED] SOURCES ... [LIBS ...])
# A bundled acquirer module: an infoglean_add_module() whose sources are the acquirer's analysis
# (one of them defines g_AcquirerClass) on top of acquirers/common, which brings the entry
# points, the shared registration script (resource REGISTRY 101), the filter base and the
# results writer. The module is built into the build's acquirers/ folder as <target>.so, where
# `infoglean setup` finds it, and installed beside the other bundled acquirers
# (InfogleanInstall.cmake installs every one made here). An UNBUNDLED one (the benchmark's)
# stays in its own build folder and is not installed.
#
# The installed package brings the same function on the installed common part
# (Infoglean::acquirer_common): there a module stays in its project's build folder.
if(NOT DEFINED INFOGLEAN_ACQUIRER_SCRIPT)
  set(INFOGLEAN_ACQUIRER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../acquirers/common/Acquirer.rgs)
  set(INFOGLEAN_ACQUIRER_COMMON acquirer_common)
  set(INFOGLEAN_BUNDLES_ACQUIRERS ON)
endif()

function(infoglean_add_acquirer target)
  cmake_parse_arguments(ARG "UNBUNDLED" "" "SOURCES;LIBS" ${ARGN})
  infoglean_add_module(${target}
    SOURCES ${ARG_SOURCES}
    REGISTRATION_SCRIPT ${INFOGLEAN_ACQUIRER_SCRIPT} REGISTRATION_ID 101
    LIBS ${INFOGLEAN_ACQUIRER_COMMON} ${ARG_LIBS})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  if(INFOGLEAN_BUNDLES_ACQUIRERS AND NOT ARG_UNBUNDLED)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/acquirers)
    set_property(GLOBAL APPEND PROPERTY INFOGLEAN_BUNDLED_ACQUIRERS ${target})
  endif()
endfunction()
