# One AppStream screenshot: the capture program plays the stand-in data set
# on its virtual clock, with no sound, to a chosen frame and writes that
# screen as a 1600x1200 PNG. The same build gives the same picture.
#   cmake -DCAPTURE=PROGRAM -DDATA=STANDIN_DIR -DWORK=DIR -DFRAMES=N
#         -DPICTURE=FILE -P screenshot.cmake
foreach(name CAPTURE DATA WORK FRAMES PICTURE)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "screenshot.cmake needs -D${name}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/config/morbidarium)
# The sound settings in a configuration folder of the capture's own
# (the stand-in set holds none; nothing of the building user's is read):
# no device chosen, 44100 Hz, 16-bit stereo. CMake writes no NUL bytes;
# printf does.
execute_process(
  COMMAND printf "\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\104\\254\\012\\000"
  OUTPUT_FILE ${WORK}/config/morbidarium/MIDAS.CFG
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Could not write the screenshot's MIDAS.CFG (printf: ${result})")
endif()
set(ENV{HOME} ${WORK})
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)
unset(ENV{BLASTER})
unset(ENV{ULTRASND})
get_filename_component(folder ${PICTURE} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(
  COMMAND ${CAPTURE} --data ${DATA} --frames ${FRAMES} --no-video --log ${WORK}/capture.log
          --picture ${PICTURE}
  OUTPUT_QUIET
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS ${PICTURE})
  message(FATAL_ERROR "The capture of ${PICTURE} failed (${result}): ${errors}")
endif()
file(REMOVE_RECURSE ${WORK})
