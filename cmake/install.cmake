# Install rules: the static library, the software device, the headers a user includes, a CMake
# package config (find_package(texload) -> texload::texload, texload::softdevice) and pkg-config
# files (texload.pc, texload-softdevice.pc).
#
# Installed layout, under the prefix:
#   include/texload/texload/texload.h          the public header
#   include/texload/core/constants.h, include/texload/decode/decoded_image.h
#                                              what the public header includes
#   include/texload/platform/*.h               our Win32 / Direct3D 8 declarations and
#                                              software_device.h
#   lib/libtexload.a, lib/libtexload_softdevice.a
#   lib/cmake/texload/, lib/pkgconfig/
# Users add include/texload and include/texload/platform to the include path and write
# #include "texload/texload.h", exactly as code inside this tree does. The platform headers stay
# in a folder of their own so that our windows.h never shadows anything on a system path.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TEXLOAD_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/texload)
set(TEXLOAD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/texload)

# Exported names: texload::texload, texload::softdevice, texload::platform_headers.
set_target_properties(texload_platform_headers PROPERTIES EXPORT_NAME platform_headers)
set(TEXLOAD_INSTALL_TARGETS texload texload_platform_headers)
if(TARGET texload_softdevice)
  set_target_properties(texload_softdevice PROPERTIES EXPORT_NAME softdevice)
  list(APPEND TEXLOAD_INSTALL_TARGETS texload_softdevice)
endif()
install(TARGETS ${TEXLOAD_INSTALL_TARGETS} EXPORT texloadTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${TEXLOAD_INSTALL_INCLUDEDIR} ${TEXLOAD_INSTALL_INCLUDEDIR}/platform)

# The public header and what it includes; the library's internal headers stay private.
install(FILES ${CMAKE_SOURCE_DIR}/texload/texload.h DESTINATION ${TEXLOAD_INSTALL_INCLUDEDIR}/texload)
install(FILES ${CMAKE_SOURCE_DIR}/core/constants.h DESTINATION ${TEXLOAD_INSTALL_INCLUDEDIR}/core)
install(FILES ${CMAKE_SOURCE_DIR}/decode/decoded_image.h DESTINATION ${TEXLOAD_INSTALL_INCLUDEDIR}/decode)
# The platform declarations; device/ holds the device's internals and window/ the demo's
# window shim, neither of which is installed.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/ DESTINATION ${TEXLOAD_INSTALL_INCLUDEDIR}/platform
  FILES_MATCHING PATTERN "*.h" PATTERN "device" EXCLUDE PATTERN "window" EXCLUDE)

install(EXPORT texloadTargets NAMESPACE texload:: DESTINATION ${TEXLOAD_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/texloadConfig.cmake.in
  ${CMAKE_BINARY_DIR}/texloadConfig.cmake INSTALL_DESTINATION ${TEXLOAD_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/texloadConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/texloadConfig.cmake ${CMAKE_BINARY_DIR}/texloadConfigVersion.cmake
  DESTINATION ${TEXLOAD_INSTALL_CMAKEDIR})

# pkg-config files find the prefix from their own location (${pcfiledir}), so an install can be
# moved or made with `cmake --install --prefix` after configuring. Paths set absolute by the
# user are written as they stand.
function(texload_pc_path var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TEXLOAD_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH TEXLOAD_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" TEXLOAD_PC_UP "${TEXLOAD_PC_UP}")
  set(TEXLOAD_PC_PREFIX "\${pcfiledir}/${TEXLOAD_PC_UP}")
endif()
texload_pc_path(TEXLOAD_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
texload_pc_path(TEXLOAD_PC_INCLUDEDIR "${TEXLOAD_INSTALL_INCLUDEDIR}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/texload.pc.in ${CMAKE_BINARY_DIR}/texload.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/texload.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(TARGET texload_softdevice)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/texload-softdevice.pc.in ${CMAKE_BINARY_DIR}/texload-softdevice.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/texload-softdevice.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
