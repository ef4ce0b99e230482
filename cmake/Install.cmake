# What `cmake --install` puts under the prefix: the program in bin/, the
# core library in lib/ with its headers in include/lanthix/ (included as
# "model/Trainer.h" and so on), and lib/cmake/lanthix/ for find_package.
include(CMakePackageConfigHelpers)
install(TARGETS lanthix RUNTIME DESTINATION bin)
install(TARGETS lanthix_core EXPORT lanthixTargets ARCHIVE DESTINATION lib)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data ${PROJECT_SOURCE_DIR}/graph ${PROJECT_SOURCE_DIR}/model
                  ${PROJECT_SOURCE_DIR}/driver
        DESTINATION include/lanthix FILES_MATCHING PATTERN "*.h")
install(EXPORT lanthixTargets NAMESPACE lanthix:: DESTINATION lib/cmake/lanthix)
# The core links MPI where the build found it; a user of the package then
# needs it too.
set(LANTHIX_PACKAGE_WITH_MPI ${MPI_CXX_FOUND})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/lanthixConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/lanthixConfig.cmake INSTALL_DESTINATION lib/cmake/lanthix)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/lanthixConfigVersion.cmake VERSION 1.0
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lanthixConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/lanthixConfigVersion.cmake
        DESTINATION lib/cmake/lanthix)
