# The window program: its windows in a library (the GUI tests link it too),
# the application object and entry point in Base/gui/main.cpp.
include(GNUInstallDirs)

# The sources and the build tree as a run from the build tree sees them: the
# cross-built Windows program runs under Wine, which shows Linux's root as
# drive Z:.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(source_folder "Z:${CMAKE_CURRENT_SOURCE_DIR}")
  set(build_folder "Z:${CMAKE_CURRENT_BINARY_DIR}")
else()
  set(source_folder "${CMAKE_CURRENT_SOURCE_DIR}")
  set(build_folder "${CMAKE_CURRENT_BINARY_DIR}")
endif()

# This system's user guide, made from the one source that holds every
# system's (see cmake/user_guide.cmake).
if(WIN32)
  set(guide_system windows)
else()
  set(guide_system linux)
endif()
set(user_guide ${CMAKE_CURRENT_BINARY_DIR}/user-guide.txt)
add_custom_command(OUTPUT ${user_guide}
  COMMAND ${CMAKE_COMMAND} -DSYSTEM=${guide_system} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/docs/user-guide.md
          -DOUTPUT=${user_guide} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/user_guide.cmake
  DEPENDS docs/user-guide.md cmake/user_guide.cmake
  COMMENT "Making the ${guide_system} user guide")
add_custom_target(user_guide ALL DEPENDS ${user_guide})

# The windows' layer (Base/gui/CMakeLists.txt).
add_subdirectory(Base/gui)

add_executable(orlendax Base/gui/main.cpp)
target_link_libraries(orlendax PRIVATE orlendax_gui)
# The program's build makes the guide too: the About box of a run from the
# build tree links to it, and an installation copies it.
add_dependencies(orlendax user_guide)

if(WIN32)
  # The icon and version block inside orlendax.exe, and the installer.
  enable_language(RC)
  target_sources(orlendax PRIVATE resources/orlendax.rc)
  set_source_files_properties(resources/orlendax.rc PROPERTIES OBJECT_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/my.ico;${CMAKE_CURRENT_SOURCE_DIR}/resources/orlendax.manifest")
  target_include_directories(orlendax PRIVATE resources)

  find_program(MAKENSIS makensis REQUIRED)
  set(installer ${CMAKE_BINARY_DIR}/orlendax-${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}-win64.exe)
  add_custom_command(OUTPUT ${installer}
    COMMAND ${MAKENSIS} -V2 -DEXE=$<TARGET_FILE:orlendax> -DICON=${CMAKE_CURRENT_SOURCE_DIR}/resources/my.ico
            -DGUIDE=${user_guide} -DVERSION=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} -DOUTFILE=${installer}
            ${CMAKE_CURRENT_SOURCE_DIR}/resources/orlendax.nsi
    DEPENDS orlendax resources/orlendax.nsi resources/my.ico ${user_guide}
    COMMENT "Making the installer")
  add_custom_target(installer ALL DEPENDS ${installer})
  return()
endif()

# Each installation lists what it put where, in the installation itself,
# and the build tree notes every prefix it installed to, so that
# scripts/uninstall.sh (the uninstall target) removes exactly that from
# each of them. The list is written again after every step, so that a step
# that fails leaves a list of all the steps before it put in place; and the
# prefix is noted before the first. A package's manager keeps its own list:
# the package leaves these steps out (cmake/package.cmake).
set(installed_list "${CMAKE_INSTALL_DATADIR}/orlendax/installed-files.txt")
function(list_what_is_installed)
  install(CODE "
    set(ORLENDAX_LIST \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed_list}\")
    include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_list.cmake\")" COMPONENT install_list)
endfunction()
install(CODE "
  foreach(built \"$<TARGET_FILE:orlendax>\" \"${user_guide}\")
    if(NOT EXISTS \"\${built}\")
      message(FATAL_ERROR \"\${built} is not built: run cmake --build ${CMAKE_BINARY_DIR} first. Nothing was installed.\")
    endif()
  endforeach()")
install(CODE "
  file(APPEND \"${CMAKE_BINARY_DIR}/installed-prefixes.txt\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\\n\")"
  COMPONENT install_list)

install(TARGETS orlendax RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
list_what_is_installed()
# The icon file the program reads (its windows, tray entry and About box).
install(FILES resources/my.ico DESTINATION ${CMAKE_INSTALL_DATADIR}/orlendax)
list_what_is_installed()
# The menu entry names the installed program by its full path, so it starts
# even when the installation's bin folder is not on the desktop's PATH; the
# path is known only when installing (cmake --install --prefix).
install(CODE "
  set(ORLENDAX_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orlendax\")
  set(ORLENDAX_START_OPTIONS \"\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/resources/orlendax.desktop\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/orlendax.desktop\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
       TYPE FILE FILES \"${CMAKE_CURRENT_BINARY_DIR}/orlendax.desktop\")")
list_what_is_installed()
# Start at login (cmake/install_autostart.cmake says where the entry goes).
option(ORLENDAX_AUTOSTART "Install an entry that starts Orlendax at login, its window closed to the tray" ON)
if(ORLENDAX_AUTOSTART)
  install(CODE "
    set(ORLENDAX_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/resources/orlendax.desktop\")
    set(ORLENDAX_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orlendax\")
    set(ORLENDAX_ENTRY \"${CMAKE_CURRENT_BINARY_DIR}/autostart/orlendax.desktop\")
    include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_autostart.cmake\")")
  list_what_is_installed()
endif()
# The menu's icon in every size the desktop asks for (drawn by
# resources/make_icon.sh).
foreach(size 16 32 48 64 128 256)
  install(FILES resources/icons/orlendax-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME orlendax.png)
  list_what_is_installed()
endforeach()
# The user guide, which the About box links to.
install(FILES ${user_guide} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orlendax)
list_what_is_installed()
add_custom_target(uninstall
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/uninstall.sh --build ${CMAKE_BINARY_DIR}
  COMMENT "Removing what every installation from this build put in place")

# The Debian package made from this build (scripts/package.sh).
include(cmake/package.cmake)
