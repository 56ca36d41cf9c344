# Writes the text file INPUT as a C++ raw string literal into OUTPUT (run with cmake -P).
file(READ ${INPUT} text)
set(delimiter "vorn_song")
string(FIND "${text}" ")${delimiter}" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter )${delimiter}")
endif()
file(WRITE ${OUTPUT} "R\"${delimiter}(${text})${delimiter}\"\n")
