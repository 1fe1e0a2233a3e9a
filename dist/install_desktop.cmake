# Installs one menu entry (run by the install, when the prefix is known):
# a prefix whose bin folder is on every session's PATH (/usr, /usr/local)
# keeps the program's name on the Exec line; any other (a per-user
# ~/.local) gets the program's absolute path, so that the entry starts it
# from a menu whose PATH lacks that folder.
#   MORBID_DESKTOP_SOURCE  the entry in the source tree
#   MORBID_DESKTOP_STAGE   where the installed text is written first
#   MORBID_BINDIR          CMAKE_INSTALL_BINDIR of the build
#   MORBID_DATADIR         CMAKE_INSTALL_DATADIR of the build
set(bindir ${MORBID_BINDIR})
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()
file(READ "${MORBID_DESKTOP_SOURCE}" text)
if(NOT CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
  # The desktop entry's quoting: a path of plain characters stands as it
  # is, any other in double quotes with ", `, $ and \ escaped (and every
  # backslash doubled once more, as the entry's strings are); % is %%.
  string(REPLACE "%" "%%" path "${bindir}")
  if(NOT path MATCHES "^[A-Za-z0-9/._+%-]+$")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" path "${path}")
    string(REPLACE "\\" "\\\\" path "${path}")
    set(quoted TRUE)
  endif()
  # Each line Exec= whose word (the first, or one after a space) is one of
  # the programs: that word becomes the path.
  string(REGEX MATCHALL "\nExec=[^\n]*" lines "\n${text}")
  foreach(line ${lines})
    string(REGEX MATCH "^(\nExec=(.* )?)(morbidarium(-[a-z]+)?)( .*)?$" found "${line}")
    if(found)
      if(quoted)
        set(word "\"${path}/${CMAKE_MATCH_3}\"")
      else()
        set(word "${path}/${CMAKE_MATCH_3}")
      endif()
      string(REPLACE "${line}" "${CMAKE_MATCH_1}${word}${CMAKE_MATCH_5}" text "\n${text}")
      string(SUBSTRING "${text}" 1 -1 text)
    endif()
  endforeach()
endif()
get_filename_component(name "${MORBID_DESKTOP_STAGE}" NAME)
file(WRITE "${MORBID_DESKTOP_STAGE}" "${text}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MORBID_DATADIR}/applications" TYPE FILE
     FILES "${MORBID_DESKTOP_STAGE}")
