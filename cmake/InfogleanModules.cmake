# infoglean_add_module(<target> SOURCES ... [REGISTRATION_SCRIPT <file.rgs>] [REGISTRATION_ID <n>]
#                      [LIBS ...])
# An in-process COM server module (an acquirer, a component): a loadable module without the
# "lib" prefix, linked with the platform and the component library, exporting only the COM entry
# points and DllMain, with its ATL registration script embedded as resource REGISTRY <n> (102 by
# default, what DECLARE_REGISTRY_RESOURCEID(102) names). The same function serves the project's
# own modules and, from the installed package, third-party ones.
include(${CMAKE_CURRENT_LIST_DIR}/InfogleanResources.cmake)
set(INFOGLEAN_MODULE_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/com_module.map)

function(infoglean_add_module name)
  cmake_parse_arguments(ARG "" "REGISTRATION_SCRIPT;REGISTRATION_ID" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "infoglean_add_module: ${name} has no SOURCES")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_compile_features(${name} PRIVATE cxx_std_20)
  target_link_libraries(${name} PRIVATE ${INFOGLEAN_MODULE_LIBRARIES} ${ARG_LIBS})
  if(ARG_REGISTRATION_SCRIPT)
    if(NOT ARG_REGISTRATION_ID)
      set(ARG_REGISTRATION_ID 102)
    endif()
    infoglean_add_resource(${name} TYPE REGISTRY ID ${ARG_REGISTRATION_ID} FILE ${ARG_REGISTRATION_SCRIPT})
  endif()
  target_link_options(${name} PRIVATE -Wl,--version-script=${INFOGLEAN_MODULE_EXPORTS})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${INFOGLEAN_MODULE_EXPORTS})
endfunction()
