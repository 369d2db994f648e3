# The libraries of the Windows build, from the folder scripts/windows-libs.sh
# fills: Boost.Filesystem and GoogleTest built from Debian's sources, and the
# static wxWidgets for MSW with its own wx-config.
if(NOT IS_DIRECTORY "${ORLENDAX_WINDOWS_LIBS}/wx")
  message(FATAL_ERROR "ORLENDAX_WINDOWS_LIBS must name the folder scripts/windows-libs.sh prints")
endif()

# Windows 7 and later: the calls the platform layer and Boost use.
add_compile_definitions(WINVER=0x0601 _WIN32_WINNT=0x0601 UNICODE _UNICODE)

add_library(Boost::filesystem STATIC IMPORTED)
set_target_properties(Boost::filesystem PROPERTIES
  IMPORTED_LOCATION ${ORLENDAX_WINDOWS_LIBS}/lib/libboost_filesystem.a
  INTERFACE_INCLUDE_DIRECTORIES ${ORLENDAX_WINDOWS_LIBS}/include
  INTERFACE_COMPILE_DEFINITIONS "BOOST_FILESYSTEM_STATIC_LINK=1;BOOST_ALL_NO_LIB"
  # Boost makes its random names with the system's cryptographic generator.
  INTERFACE_LINK_LIBRARIES bcrypt)

set(wx_config ${ORLENDAX_WINDOWS_LIBS}/wx/bin/wx-config)
function(wx_target name libraries)
  execute_process(COMMAND ${wx_config} --cxxflags ${libraries}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${wx_config} --libs ${libraries}
                  OUTPUT_VARIABLE libs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  add_library(${name} INTERFACE)
  # -I as a system folder: the toolkit's headers are not ours to warn about.
  foreach(flag IN LISTS flags)
    if(flag STREQUAL "-DwxUSE_GUI=0")
      # The engine's wxBase flags reach the windows too, which need the GUI.
      continue()
    elseif(flag MATCHES "^-I(.*)")
      target_include_directories(${name} SYSTEM INTERFACE ${CMAKE_MATCH_1})
    elseif(flag MATCHES "^-D(.*)")
      target_compile_definitions(${name} INTERFACE ${CMAKE_MATCH_1})
    else()
      # C++ only: the resource compiler shares the include folders alone.
      target_compile_options(${name} INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${flag}>)
    endif()
  endforeach()
  target_link_libraries(${name} INTERFACE ${libs})
endfunction()
wx_target(wx_base base)
wx_target(wx_gui "stc,core,base")
