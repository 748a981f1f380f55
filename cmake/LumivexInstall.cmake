# Installing the Linux way: library, header, xml/ description tree, a pkg-config file and a
# CMake package. Every path is relative so `cmake --install --prefix` may move the tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(LMVX_INSTALL_GENICAM_ROOT ${CMAKE_INSTALL_DATADIR}/lumivex)
set(LMVX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lumivex)

# The installed library finds its xml/ tree from its own location.
file(RELATIVE_PATH LMVX_GENICAM_ROOT_FROM_LIBDIR /root/${CMAKE_INSTALL_LIBDIR} /root/${LMVX_INSTALL_GENICAM_ROOT})
target_compile_definitions(lumivex_objs PRIVATE LMVX_GENICAM_ROOT_FROM_LIBDIR="${LMVX_GENICAM_ROOT_FROM_LIBDIR}")
# Run from the build tree (the folder the build puts it in), it uses the source tree's. Only the
# one file that looks gets these paths, so the other objects stay the same in every tree.
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/genicam_root.cpp TARGET_DIRECTORY lumivex_objs
  APPEND PROPERTY COMPILE_DEFINITIONS LMVX_BUILD_TREE_LIBRARY_DIR="$<TARGET_FILE_DIR:Lumivex>"
  LMVX_BUILD_TREE_GENICAM_ROOT="${CMAKE_CURRENT_SOURCE_DIR}")
file(RELATIVE_PATH LMVX_PC_PREFIX_FROM_PCDIR /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)

# Each install keeps in its prefix a manifest of what it put there and the folders it made, with
# a script that removes exactly those: the first script notes the folders that exist before
# anything is installed, the last (deferred to the end of this directory, after every
# subdirectory's rules) writes the manifest.
set(LMVX_INSTALL_DIRS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR} ${LMVX_INSTALL_CMAKEDIR}
    ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_INCLUDEDIR}/lumivex ${LMVX_INSTALL_GENICAM_ROOT})
install(CODE "set(LMVX_INSTALL_DIRS \"${LMVX_INSTALL_DIRS}\")
set(LMVX_INSTALL_GENICAM_ROOT \"${LMVX_INSTALL_GENICAM_ROOT}\")")
install(SCRIPT cmake/LumivexInstallBegin.cmake)
file(RELATIVE_PATH LMVX_PREFIX_FROM_GENICAM_ROOT /root/${LMVX_INSTALL_GENICAM_ROOT} /root)
configure_file(cmake/uninstall.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/uninstall.cmake @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/uninstall.cmake DESTINATION ${LMVX_INSTALL_GENICAM_ROOT})
cmake_language(DEFER CALL install SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/LumivexInstallEnd.cmake)

install(TARGETS Lumivex EXPORT LumivexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/lumivex DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY xml DESTINATION ${LMVX_INSTALL_GENICAM_ROOT})

install(EXPORT LumivexTargets NAMESPACE Lumivex:: DESTINATION ${LMVX_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/LumivexConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/LumivexConfig.cmake
  INSTALL_DESTINATION ${LMVX_INSTALL_CMAKEDIR}
  PATH_VARS LMVX_INSTALL_GENICAM_ROOT)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/LumivexConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LumivexConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/LumivexConfigVersion.cmake
  DESTINATION ${LMVX_INSTALL_CMAKEDIR})

configure_file(cmake/lumivex.pc.in ${CMAKE_CURRENT_BINARY_DIR}/lumivex.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lumivex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
