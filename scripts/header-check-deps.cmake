# After a batch of the header check compiled: the dependencies of its files
# (DEPS, their depfiles separated by "|") become one depfile, STAMP.d, for
# the batch's stamp, which is then touched.
string(REPLACE "|" ";" deps "${DEPS}")
set(all "")
foreach(dep ${deps})
  file(READ ${dep} text)
  # What follows the object's name and its colon.
  string(REGEX REPLACE "^[^:]*:" "" text "${text}")
  string(STRIP "${text}" text)
  string(APPEND all " \\\n ${text}")
endforeach()
file(WRITE ${STAMP}.d "${STAMP}:${all}\n")
file(TOUCH ${STAMP})
