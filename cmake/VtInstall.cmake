# Installs the engine for other programs: both static builds of the runtime library (vantel
# and vantel_vec) and of the writers' library on top of it (vantel_write and
# vantel_write_vec), the public headers under include/vantel/, a CMake package
# (find_package(vantel) gives vantel::vantel, vantel::vantel_vec, vantel::vantel_write and
# vantel::vantel_write_vec) and pkg-config files (vantel.pc, vantel-vec.pc, vantel-write.pc,
# vantel-write-vec.pc), all as the component "dev". The demo and its data are another
# component (cmake/VtPackage.cmake).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Every header of vantel/ but the library's own *_int.h and *_impl.h: vantel/vantel.h
# pulls them all in, and a header added later is installed with them.
file(GLOB VT_PUBLIC_HEADERS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/vantel/*.h")
list(FILTER VT_PUBLIC_HEADERS EXCLUDE REGEX "_(int|impl)\\.h$")

install(TARGETS vantel vantel_vec vantel_write vantel_write_vec ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        COMPONENT dev)
install(FILES ${VT_PUBLIC_HEADERS} DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/vantel" COMPONENT dev)

set(VT_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/vantel")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/vantelConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/vantelConfig.cmake" INSTALL_DESTINATION "${VT_CMAKE_PACKAGE_DIR}"
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/vantelConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/vantelConfig.cmake"
              "${PROJECT_BINARY_DIR}/vantelConfigVersion.cmake"
        DESTINATION "${VT_CMAKE_PACKAGE_DIR}" COMPONENT dev)

# The .pc files find the prefix from their own place, so the installed tree can be moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH VT_PC_UP "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
  set(VT_PC_PREFIX "\${pcfiledir}/${VT_PC_UP}")
endif()
foreach(lib vantel vantel_vec vantel_write vantel_write_vec)
  string(REPLACE "_" "-" VT_PC_NAME "${lib}")
  # The writers' library needs the runtime library of its own build after it.
  string(REPLACE "_write" "" VT_PC_BASE "${lib}")
  if(VT_PC_BASE STREQUAL lib)
    set(VT_PC_LIBS "-l${lib}")
    set(VT_PC_DESCRIPTION "The vantel engine and the miniQVX sound library (static)")
  else()
    set(VT_PC_LIBS "-l${lib} -l${VT_PC_BASE}")
    set(VT_PC_DESCRIPTION "The vantel writers: XM modules, PACK archives (static)")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/vantel.pc.in"
                 "${PROJECT_BINARY_DIR}/${VT_PC_NAME}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/${VT_PC_NAME}.pc"
          DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT dev)
endforeach()
