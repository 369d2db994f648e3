# The window program: its windows in a library (the GUI tests link it too),
# the application object and entry point in Base/main.cpp.
include(GNUInstallDirs)

# Which window-icon, desktop and end-request files fit the toolkit's build.
if(wxWidgets_CXX_FLAGS MATCHES "__WXGTK__" OR wxWidgets_DEFINITIONS MATCHES "__WXGTK__")
  set(window_icons_source Base/window_icons_gtk.cpp)
  set(desktop_source Base/launcher_gtk.cpp)
  set(end_request_source Base/end_request_gtk.cpp)
else()
  set(window_icons_source Base/window_icons.cpp)
  set(desktop_source Base/launcher_msw.cpp)
  set(end_request_source Base/end_request_msw.cpp)
endif()

# The sources as a run from the build tree sees them: the cross-built
# Windows program runs under Wine, which shows Linux's root as drive Z:.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(source_folder "Z:${CMAKE_CURRENT_SOURCE_DIR}")
else()
  set(source_folder "${CMAKE_CURRENT_SOURCE_DIR}")
endif()

add_library(orlendax_gui STATIC
  Base/gui_support.cpp
  ${window_icons_source}
  ${desktop_source}
  Base/end_request.cpp
  ${end_request_source}
  Base/setup_frame.cpp
  Base/main_window.cpp
  Base/main_window_keys.cpp
  Base/history_window.cpp
  Base/launcher.cpp
  Base/message_log.cpp
  Base/tray_icon.cpp)
target_include_directories(orlendax_gui PUBLIC Base)
target_link_libraries(orlendax_gui PUBLIC orlendax_engine wx_gui ${CMAKE_DL_LIBS})
target_compile_definitions(orlendax_gui PRIVATE
  ORLENDAX_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}"
  # A run from the build tree finds the icon and the user guide in the sources.
  ORLENDAX_SOURCE_RESOURCES="${source_folder}/resources"
  ORLENDAX_SOURCE_DOCS="${source_folder}/docs")

add_executable(orlendax Base/main.cpp)
target_link_libraries(orlendax PRIVATE orlendax_gui)

if(WIN32)
  # The icon and version block inside orlendax.exe, and the installer.
  enable_language(RC)
  target_sources(orlendax PRIVATE resources/orlendax.rc)
  set_source_files_properties(resources/orlendax.rc PROPERTIES OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/my.ico)
  target_include_directories(orlendax PRIVATE resources)

  find_program(MAKENSIS makensis REQUIRED)
  set(installer ${CMAKE_BINARY_DIR}/orlendax-${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}-win64.exe)
  add_custom_command(OUTPUT ${installer}
    COMMAND ${MAKENSIS} -V2 -DEXE=$<TARGET_FILE:orlendax> -DICON=${CMAKE_CURRENT_SOURCE_DIR}/resources/my.ico
            -DGUIDE=${CMAKE_CURRENT_SOURCE_DIR}/docs/user-guide.md -DVERSION=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} -DOUTFILE=${installer}
            ${CMAKE_CURRENT_SOURCE_DIR}/resources/orlendax.nsi
    DEPENDS orlendax resources/orlendax.nsi resources/my.ico docs/user-guide.md
    COMMENT "Making the installer")
  add_custom_target(installer ALL DEPENDS ${installer})
  return()
endif()

install(TARGETS orlendax RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The icon file the program reads (its windows, tray entry and About box).
install(FILES resources/my.ico DESTINATION ${CMAKE_INSTALL_DATADIR}/orlendax)
# The menu entry names the installed program by its full path, so it starts
# even when the installation's bin folder is not on the desktop's PATH; the
# path is known only when installing (cmake --install --prefix).
install(CODE "
  set(ORLENDAX_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orlendax\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/resources/orlendax.desktop\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/orlendax.desktop\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
       TYPE FILE FILES \"${CMAKE_CURRENT_BINARY_DIR}/orlendax.desktop\")")
# The menu's icon in every size the desktop asks for (drawn by
# resources/make_icon.sh).
foreach(size 16 32 48 64 128 256)
  install(FILES resources/icons/orlendax-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME orlendax.png)
endforeach()
# The user guide, which the About box links to.
install(FILES docs/user-guide.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orlendax RENAME user-guide.txt)
# Last: each installation lists what it put where, in the installation
# itself, and the build tree notes every prefix it installed to, so that
# scripts/uninstall.sh (the uninstall target) removes exactly that from
# each of them.
install(CODE "
  set(listed \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/orlendax/installed-files.txt\")
  set(files \${CMAKE_INSTALL_MANIFEST_FILES})
  list(APPEND files \"\$ENV{DESTDIR}\${listed}\")
  list(REMOVE_DUPLICATES files)
  string(REPLACE \";\" \"\\n\" lines \"\${files}\")
  file(WRITE \"\$ENV{DESTDIR}\${listed}\" \"\${lines}\\n\")
  file(APPEND \"${CMAKE_BINARY_DIR}/installed-prefixes.txt\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\\n\")")
add_custom_target(uninstall
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/uninstall.sh --build ${CMAKE_BINARY_DIR}
  COMMENT "Removing what every installation from this build put in place")
