# The window program: its windows in a library (the GUI tests link it too),
# the application object and entry point in Base/main.cpp.
include(GNUInstallDirs)

add_library(orlendax_gui STATIC
  Base/gui_support.cpp
  Base/setup_frame.cpp
  Base/main_window.cpp
  Base/tray_icon.cpp)
target_include_directories(orlendax_gui PUBLIC Base)
target_link_libraries(orlendax_gui PUBLIC orlendax_engine wx_gui)
target_compile_definitions(orlendax_gui PRIVATE
  ORLENDAX_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}"
  # A run from the build tree finds the icon in the sources.
  ORLENDAX_SOURCE_RESOURCES="${CMAKE_CURRENT_SOURCE_DIR}/resources")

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
            -DVERSION=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} -DOUTFILE=${installer}
            ${CMAKE_CURRENT_SOURCE_DIR}/resources/orlendax.nsi
    DEPENDS orlendax resources/orlendax.nsi resources/my.ico
    COMMENT "Making the installer")
  add_custom_target(installer ALL DEPENDS ${installer})
  return()
endif()

install(TARGETS orlendax RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/my.ico DESTINATION ${CMAKE_INSTALL_DATADIR}/orlendax)
install(FILES resources/orlendax.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/orlendax.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
