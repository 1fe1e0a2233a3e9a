# The uninstall target: removes every file of the last install's manifest
# (install_manifest.txt), then each folder that this left empty, walking up
# to the install's prefix (the folder that holds all the files), whose
# bin/, games/ and share/ stay.
#   cmake -DMANIFEST=BUILD/install_manifest.txt -P uninstall.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: no ${MANIFEST} (run the install first)")
endif()
file(STRINGS "${MANIFEST}" files)
if(NOT files)
  message(STATUS "Nothing to uninstall: ${MANIFEST} is empty")
  return()
endif()

# Whether path is below folder (a plain comparison: a path may hold any
# character).
function(morbid_below path folder result)
  string(LENGTH "${folder}/" length)
  string(SUBSTRING "${path}" 0 ${length} start)
  if(start STREQUAL "${folder}/")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The prefix: the longest folder that holds every file.
list(GET files 0 prefix)
get_filename_component(prefix "${prefix}" DIRECTORY)
foreach(file ${files})
  morbid_below("${file}" "${prefix}" below)
  while(NOT prefix STREQUAL "/" AND NOT below)
    get_filename_component(prefix "${prefix}" DIRECTORY)
    morbid_below("${file}" "${prefix}" below)
  endwhile()
endforeach()
# With the programs and the data both below it, that is the prefix; one
# more step up when all the files were in one of its folders.
get_filename_component(top "${prefix}" NAME)
if(top MATCHES "^(bin|games|share)$")
  get_filename_component(prefix "${prefix}" DIRECTORY)
endif()

set(folders)
foreach(file ${files})
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}")
      message(FATAL_ERROR "Could not remove ${file}")
    endif()
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()

# The emptied folders, deepest first.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder ${folders})
  while(TRUE)
    morbid_below("${folder}" "${prefix}" below)
    get_filename_component(name "${folder}" NAME)
    get_filename_component(parent "${folder}" DIRECTORY)
    if(NOT below OR (parent STREQUAL prefix AND name MATCHES "^(bin|games|share)$") OR
       NOT IS_DIRECTORY "${folder}" OR IS_SYMLINK "${folder}")
      break()
    endif()
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    list(FILTER left EXCLUDE REGEX "/\\.\\.?$")
    if(left)
      break()
    endif()
    file(REMOVE_RECURSE "${folder}")
    message(STATUS "Removing the empty folder ${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
