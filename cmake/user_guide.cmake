# Makes one system's user guide from docs/user-guide.md, which holds the
# guides of all systems: a line "<!-- linux -->" or "<!-- windows -->" starts
# lines for that system alone, "<!-- all -->" goes back to lines for all;
# other comments are the source's own notes. Windows gets CR LF line ends.
#
# cmake -DSYSTEM=linux|windows -DSOURCE=docs/user-guide.md -DOUTPUT=user-guide.txt -P user_guide.cmake
if(NOT SYSTEM MATCHES "^(linux|windows)$" OR NOT SOURCE OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DSYSTEM=linux|windows -DSOURCE=guide.md -DOUTPUT=guide.txt -P user_guide.cmake")
endif()

file(READ "${SOURCE}" text)
# file(STRINGS) would drop empty lines and read ';' as a list separator:
# walk the lines by hand instead.
string(REPLACE ";" "\\;" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(section all)
set(in_comment FALSE)
set(kept "")
foreach(line IN LISTS lines)
  if(in_comment)
    if(line MATCHES "-->[ \t]*$")
      set(in_comment FALSE)
    endif()
  elseif(line MATCHES "^<!-- (linux|windows|all) -->[ \t]*$")
    set(section ${CMAKE_MATCH_1})
  elseif(line MATCHES "^<!--")
    if(NOT line MATCHES "-->[ \t]*$")
      set(in_comment TRUE)
    endif()
  elseif(section STREQUAL all OR section STREQUAL SYSTEM)
    string(APPEND kept "${line}\n")
  endif()
endforeach()
if(in_comment OR NOT section STREQUAL all)
  message(FATAL_ERROR "${SOURCE}: a comment or a system's section is not closed")
endif()
# The last line's end was added like every other's.
string(REGEX REPLACE "\n+$" "\n" kept "${kept}")
# An empty line left where a marker stood next to another empty line.
string(REGEX REPLACE "\n\n\n\n+" "\n\n\n" kept "${kept}")
if(SYSTEM STREQUAL windows)
  string(REPLACE "\n" "\r\n" kept "${kept}")
endif()
file(WRITE "${OUTPUT}" "${kept}")
