# Install rules: the static libraries, the public headers, a CMake package config
# (find_package(texload) -> texload::texload, texload::softdevice), pkg-config files
# (texload.pc, texload-softdevice.pc) and the texload tool.
#
# Installed layout, under the prefix:
#   include/texload/*.h       the public headers: texload.h, formats.h, types.h, the platform
#                             declarations (windows.h, d3d8.h, ...) and software_device.h
#   lib/libtexload.a, lib/libtexload_softdevice.a
#   lib/cmake/texload/, lib/pkgconfig/
#   bin/texload
# Users add include/ to the include path and write #include <texload/texload.h>, exactly as
# code inside this tree does; nothing of the tree but include/texload is installed.
include(CMakePackageConfigHelpers)

set(TEXLOAD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/texload)

# Exported names: texload::texload, texload::softdevice, texload::headers.
set_target_properties(texload_headers PROPERTIES EXPORT_NAME headers)
set_target_properties(texload_softdevice PROPERTIES EXPORT_NAME softdevice)
install(TARGETS texload texload_headers texload_softdevice EXPORT texloadTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/texload DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
if(TARGET texload_tool)
  install(TARGETS texload_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT texloadTargets NAMESPACE texload:: DESTINATION ${TEXLOAD_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/texloadConfig.cmake.in
  ${PROJECT_BINARY_DIR}/texloadConfig.cmake INSTALL_DESTINATION ${TEXLOAD_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/texloadConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/texloadConfig.cmake ${PROJECT_BINARY_DIR}/texloadConfigVersion.cmake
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
texload_pc_path(TEXLOAD_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/texload.pc.in ${PROJECT_BINARY_DIR}/texload.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/texload-softdevice.pc.in ${PROJECT_BINARY_DIR}/texload-softdevice.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/texload.pc ${PROJECT_BINARY_DIR}/texload-softdevice.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
