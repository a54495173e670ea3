# Copies the program resources into a res/ folder beside the program.
#   cmake -DSRC=<repo>/res -DDST=<bin>/res -P install-res.cmake
# The help text is kept in UTF-8 in the repository (Help.utf8.txt) and
# stored GBK, as the client reads it, under the name Help.txt.
file(MAKE_DIRECTORY ${DST})
file(GLOB sounds ${SRC}/*.wav)
foreach(f ${SRC}/Login.bmp ${SRC}/LCDPRES.ICO ${sounds})
  file(COPY ${f} DESTINATION ${DST})
endforeach()
execute_process(COMMAND iconv -f UTF-8 -t GBK ${SRC}/Help.utf8.txt
                OUTPUT_FILE ${DST}/Help.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "res: Help.utf8.txt could not be converted to GBK")
endif()
