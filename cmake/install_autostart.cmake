# Run by `cmake --install`: puts the entry that starts Orlendax at login,
# with its window closed to the tray. An installation into the installing
# user's home folder (--prefix ~/.local) is that user's alone and goes into
# the user's autostart folder; any other (/usr/local, or a package staged
# with DESTDIR) into the system's, for everyone who logs in.
#
# Set by the caller: ORLENDAX_TEMPLATE (the menu entry's template),
# ORLENDAX_PROGRAM (the installed program) and ORLENDAX_ENTRY (where to make
# the entry before it is installed).
set(home "$ENV{HOME}")
set(own_installation OFF)
if("$ENV{DESTDIR}" STREQUAL "" AND IS_ABSOLUTE "${home}" AND NOT home STREQUAL "/")
  cmake_path(IS_PREFIX home "${CMAKE_INSTALL_PREFIX}" NORMALIZE own_installation)
endif()
if(own_installation)
  set(config "$ENV{XDG_CONFIG_HOME}")
  if(NOT IS_ABSOLUTE "${config}")
    set(config "${home}/.config")
  endif()
  set(autostart_folder "${config}/autostart")
else()
  set(autostart_folder "/etc/xdg/autostart")
endif()

set(ORLENDAX_START_OPTIONS " --hidden")
configure_file("${ORLENDAX_TEMPLATE}" "${ORLENDAX_ENTRY}" @ONLY)
# An entry of another installation made within the same second is the same
# size and age, which the copy below would take for this one: it goes first.
file(REMOVE "$ENV{DESTDIR}${autostart_folder}/orlendax.desktop")
file(INSTALL DESTINATION "${autostart_folder}" TYPE FILE FILES "${ORLENDAX_ENTRY}")
