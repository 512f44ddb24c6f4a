# The demo installed as a program (component "demo"): the programs and tools, the data
# archive in the data folder the programs look in, man pages, a desktop entry with its
# icons, AppStream metainfo and bash completion. The engine's files (cmake/VtInstall.cmake)
# are the component "dev". cpack -G DEB makes one Debian package of each: vimbrel and
# libvantel-dev.
include(GNUInstallDirs)
if(NOT UNIX OR CMAKE_CROSSCOMPILING OR EMSCRIPTEN)
  return()
endif()

set(VT_DATA_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/vimbrel")
set(VT_INSTALLED_DATA_DIR "${CMAKE_INSTALL_FULL_DATADIR}/vimbrel")
set(VT_APP_ID org.vimbrel.vimbrel)

# Programs: the plain and vector builds of each, side by side as in the build folder.
set(VT_INSTALLED_PROGRAMS vimbrel vimbrel-vec vimbrel-capture vimbrel-capture-vec vtpack qvxinfo
                          qvxrender qvxrender-vec)
install(TARGETS ${VT_INSTALLED_PROGRAMS} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
        COMPONENT demo)
if(TARGET vimbrel_data)
  install(FILES "${PROJECT_BINARY_DIR}/zededida.dat" DESTINATION "${VT_DATA_INSTALL_DIR}"
          COMPONENT demo)
endif()

# Man pages, compressed as Debian wants them (-n: no name or time inside, the same bytes
# on every build); the vector builds' names are links to the plain one's page.
find_program(VT_GZIP gzip)
set(VT_MAN_DIR "${PROJECT_BINARY_DIR}/man")
set(VT_MAN_PAGES vimbrel.6 vimbrel-capture.1 vtpack.1 qvxinfo.1 qvxrender.1)
set(VT_MAN_LINKS "vimbrel-vec.6=vimbrel.6" "vimbrel-capture-vec.1=vimbrel-capture.1"
                 "qvxrender-vec.1=qvxrender.1")
set(VT_MAN_OUTPUTS "")
foreach(page ${VT_MAN_PAGES})
  configure_file("${PROJECT_SOURCE_DIR}/dist/man/${page}" "${VT_MAN_DIR}/${page}" @ONLY)
  if(VT_GZIP)
    add_custom_command(OUTPUT "${VT_MAN_DIR}/${page}.gz"
      COMMAND "${VT_GZIP}" -9nc "${page}" > "${page}.gz"
      DEPENDS "${VT_MAN_DIR}/${page}" WORKING_DIRECTORY "${VT_MAN_DIR}" VERBATIM)
    list(APPEND VT_MAN_OUTPUTS "${VT_MAN_DIR}/${page}.gz")
  endif()
endforeach()
set(VT_MAN_EXT "")
if(VT_GZIP)
  set(VT_MAN_EXT ".gz")
endif()
foreach(link ${VT_MAN_LINKS})
  string(REPLACE "=" ";" pair "${link}")
  list(GET pair 0 name)
  list(GET pair 1 target)
  file(CREATE_LINK "${target}${VT_MAN_EXT}" "${VT_MAN_DIR}/${name}${VT_MAN_EXT}" SYMBOLIC)
endforeach()
add_custom_target(vimbrel_man ALL DEPENDS ${VT_MAN_OUTPUTS})
foreach(page ${VT_MAN_PAGES} ${VT_MAN_LINKS})
  string(REGEX REPLACE "=.*" "" page "${page}")
  string(REGEX REPLACE ".*\\." "" section "${page}")
  install(FILES "${VT_MAN_DIR}/${page}${VT_MAN_EXT}"
          DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}" COMPONENT demo)
endforeach()

# The desktop entry, its icon in the theme's sizes (painted by mkdata from the demo's own
# sticker) and the AppStream description.
install(FILES "${PROJECT_SOURCE_DIR}/dist/${VT_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT demo)
configure_file("${PROJECT_SOURCE_DIR}/dist/${VT_APP_ID}.metainfo.xml"
               "${PROJECT_BINARY_DIR}/${VT_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/${VT_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT demo)
set(VT_ICON_SIZES 16 22 24 32 48 64 128 256)
if(TARGET mkdata)
  set(VT_ICON_DIR "${PROJECT_BINARY_DIR}/icons")
  set(VT_ICON_FILES "${VT_ICON_DIR}/vimbrel.svg")
  foreach(size ${VT_ICON_SIZES})
    list(APPEND VT_ICON_FILES "${VT_ICON_DIR}/vimbrel-${size}.png")
    install(FILES "${VT_ICON_DIR}/vimbrel-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME vimbrel.png COMPONENT demo)
  endforeach()
  add_custom_command(OUTPUT ${VT_ICON_FILES}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VT_ICON_DIR}"
    COMMAND mkdata --icons "${VT_ICON_DIR}"
    DEPENDS mkdata COMMENT "Painting the program's icons" VERBATIM)
  add_custom_target(vimbrel_icons ALL DEPENDS ${VT_ICON_FILES})
  install(FILES "${VT_ICON_DIR}/vimbrel.svg"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT demo)
endif()

# Bash completion, written from each program's --help (cmake/VtCompletion.cmake).
set(VT_COMPLETION_DIR "${PROJECT_BINARY_DIR}/completions")
set(VT_COMPLETION_FILES "")
set(VT_COMPLETION_EXES "")
foreach(p ${VT_INSTALLED_PROGRAMS})
  list(APPEND VT_COMPLETION_FILES "${VT_COMPLETION_DIR}/${p}")
  list(APPEND VT_COMPLETION_EXES "$<TARGET_FILE:${p}>")
endforeach()
add_custom_command(OUTPUT ${VT_COMPLETION_FILES}
  # A sanitizer build's programs run too; a leak report at exit is no concern here.
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          ${CMAKE_COMMAND} "-DOUT=${VT_COMPLETION_DIR}" "-DPROGRAMS=${VT_COMPLETION_EXES}"
          -P "${PROJECT_SOURCE_DIR}/cmake/VtCompletion.cmake"
  DEPENDS ${VT_INSTALLED_PROGRAMS} "${PROJECT_SOURCE_DIR}/cmake/VtCompletion.cmake"
  COMMENT "Writing bash completion from the programs' --help" VERBATIM)
add_custom_target(vimbrel_completion ALL DEPENDS ${VT_COMPLETION_FILES})
install(FILES ${VT_COMPLETION_FILES}
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" COMPONENT demo)

# What Debian asks of every package's documentation folder.
set(VT_DOC_DIR "${PROJECT_BINARY_DIR}/doc")
string(TIMESTAMP VT_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
file(WRITE "${VT_DOC_DIR}/changelog"
     "vimbrel (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Built from the project's sources with CPack.\n\n"
     " -- The Vimbrel crew <crew@vimbrel.invalid>  ${VT_CHANGELOG_DATE}\n")
if(VT_GZIP)
  add_custom_command(OUTPUT "${VT_DOC_DIR}/changelog.gz"
    COMMAND "${VT_GZIP}" -9nc changelog > changelog.gz
    DEPENDS "${VT_DOC_DIR}/changelog" WORKING_DIRECTORY "${VT_DOC_DIR}" VERBATIM)
  add_custom_target(vimbrel_doc ALL DEPENDS "${VT_DOC_DIR}/changelog.gz")
  foreach(pkg vimbrel libvantel-dev)
    if(pkg STREQUAL vimbrel)
      set(component demo)
    else()
      set(component dev)
    endif()
    install(FILES "${PROJECT_SOURCE_DIR}/dist/copyright" "${VT_DOC_DIR}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${pkg}" COMPONENT ${component})
  endforeach()
endif()

# The Debian packages. The dependencies of the programs are read from their libraries by
# dpkg-shlibdeps; the development package brings what the engine's CMake package and
# pkg-config files name.
set(CPACK_PACKAGE_NAME vimbrel)
set(CPACK_PACKAGE_VENDOR "The Vimbrel crew")
set(CPACK_PACKAGE_CONTACT "The Vimbrel crew <crew@vimbrel.invalid>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL demo dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_DEMO_PACKAGE_NAME vimbrel)
# Not "games": Debian keeps those programs in /usr/games.
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DEMO_DESCRIPTION "real-time audiovisual demo Solvenmark
A one-minute demo of software-rendered scenes drawn in step with a tracker
song that the program plays through its own mixer, with its data archive,
the offline capture tool vimbrel-capture and the tools vtpack, qvxinfo and
qvxrender.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvantel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libsdl1.2-dev, zlib1g-dev, libstb-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_DESCRIPTION "vantel engine and miniQVX sound library (development files)
Static libraries, headers, a CMake package and pkg-config files of the
engine under the Solvenmark demo: PACK archives, pictures, blitters, an XM
loader, mixer and player, and the writers for XM modules and PACK archives.")
include(CPack)
