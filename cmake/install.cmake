include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS texload texload_platform_headers EXPORT texloadTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET texload_softdevice)
  install(TARGETS texload_softdevice EXPORT texloadTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
foreach(dir core pixel dxt decode texload)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/ DESTINATION include/texload/${dir}
    FILES_MATCHING PATTERN "*.h")
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/ DESTINATION include/texload/platform
  FILES_MATCHING PATTERN "*.h" PATTERN "window" EXCLUDE)

install(EXPORT texloadTargets NAMESPACE texload:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/texload)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/texloadConfig.cmake.in
  ${CMAKE_BINARY_DIR}/texloadConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/texload)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/texloadConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/texloadConfig.cmake ${CMAKE_BINARY_DIR}/texloadConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/texload)
