# cmake --install: the SDK as a client or a plug-in builds against it.
#   include/infoglean/     every header, as a client includes them (<windows.h>, <InfogleanMgr.h> …)
#   include/infoglean/acquirers/  the acquirers' common part (<acquirer_filter.h> …)
#   lib/                   the platform library and the system's DLL, the common part's library
#   lib/infoglean/acquirer-common/  the common part's entry points, linked into each module
#   lib/infoglean/acquirers/  the bundled acquirers
#   bin/                   regsvr32 and infoglean
#   lib/cmake/Infoglean/   the CMake package;  lib/pkgconfig/infoglean.pc
# RPATHs are relative, so the installed tree runs wherever it is put.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(INFOGLEAN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/infoglean)
set(INFOGLEAN_INSTALL_ACQUIRERDIR ${CMAKE_INSTALL_LIBDIR}/infoglean/acquirers)
set(INFOGLEAN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Infoglean)

file(GLOB platform_headers ${PROJECT_SOURCE_DIR}/platform/include/*.h)
install(FILES ${platform_headers}
  ${PROJECT_SOURCE_DIR}/manager/include/InfogleanMgr.h
  ${PROJECT_SOURCE_DIR}/registry/include/VNComponentLib.h
  ${PROJECT_SOURCE_DIR}/acquirers/include/InfogleanAcquirers.h
  ${PROJECT_SOURCE_DIR}/acquirers/include/InfogleanObjectKey.h
  DESTINATION ${INFOGLEAN_INSTALL_INCLUDEDIR})

# The platform library needs no RPATH of its own: what it links are system libraries.
set_target_properties(InfogleanMgr PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(regsvr32 PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# What users link: the targets carry the include folder and the C++20 requirement.
target_include_directories(winplatform INTERFACE $<INSTALL_INTERFACE:${INFOGLEAN_INSTALL_INCLUDEDIR}>)
target_compile_features(winplatform INTERFACE cxx_std_20)
set_target_properties(winplatform PROPERTIES EXPORT_NAME platform)
set_target_properties(InfogleanMgr PROPERTIES EXPORT_NAME manager)

install(TARGETS winplatform InfogleanMgr EXPORT InfogleanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS regsvr32 EXPORT InfogleanTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The acquirers' common part: its headers, the PCM and formatting library and, as objects, the
# entry points, filter base and results writer that each module links in whole (a static
# library would leave out the entry points nothing in the module calls).
set(INFOGLEAN_INSTALL_ACQUIRER_INCLUDEDIR ${INFOGLEAN_INSTALL_INCLUDEDIR}/acquirers)
file(GLOB acquirer_common_headers ${PROJECT_SOURCE_DIR}/acquirers/common/*.h)
install(FILES ${acquirer_common_headers} DESTINATION ${INFOGLEAN_INSTALL_ACQUIRER_INCLUDEDIR})
target_include_directories(acquirer_pcm INTERFACE $<INSTALL_INTERFACE:${INFOGLEAN_INSTALL_ACQUIRER_INCLUDEDIR}>)
target_include_directories(acquirer_common INTERFACE $<INSTALL_INTERFACE:${INFOGLEAN_INSTALL_ACQUIRER_INCLUDEDIR}>)
set_target_properties(acquirer_pcm PROPERTIES OUTPUT_NAME infoglean-acquirer-pcm)
install(TARGETS acquirer_pcm acquirer_common EXPORT InfogleanTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/infoglean/acquirer-common)
install(EXPORT InfogleanTargets NAMESPACE Infoglean:: DESTINATION ${INFOGLEAN_INSTALL_CMAKEDIR})

# The bundled acquirers go beside one another, two levels below the libraries they link.
get_property(bundled_acquirers GLOBAL PROPERTY INFOGLEAN_BUNDLED_ACQUIRERS)
if(bundled_acquirers)
  set_target_properties(${bundled_acquirers} PROPERTIES INSTALL_RPATH "$ORIGIN/../..")
  install(TARGETS ${bundled_acquirers} LIBRARY DESTINATION ${INFOGLEAN_INSTALL_ACQUIRERDIR})
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/InfogleanConfig.cmake.in
  ${PROJECT_BINARY_DIR}/InfogleanConfig.cmake
  INSTALL_DESTINATION ${INFOGLEAN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/InfogleanConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/InfogleanConfig.cmake
  ${PROJECT_BINARY_DIR}/InfogleanConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/InfogleanModules.cmake
  ${PROJECT_SOURCE_DIR}/cmake/InfogleanAcquirer.cmake
  ${PROJECT_SOURCE_DIR}/acquirers/common/Acquirer.rgs
  ${PROJECT_SOURCE_DIR}/cmake/InfogleanResources.cmake
  ${PROJECT_SOURCE_DIR}/cmake/resource.cpp.in
  ${PROJECT_SOURCE_DIR}/cmake/com_module.map
  DESTINATION ${INFOGLEAN_INSTALL_CMAKEDIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/infoglean.pc.in ${PROJECT_BINARY_DIR}/infoglean.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/infoglean.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
