# Writes the compiler front end's own arguments for the header check (OUT, a
# response file), as the clang driver (COMPILER) would pass them for one file
# of the check with the flags of FLAGS and the precompiled header PCH. The
# batches then start the front end once for all their files: it takes each
# file as a translation unit of its own, and the driver would start a new
# process for each.
file(WRITE probe.cpp "")
execute_process(
  COMMAND ${COMPILER} "-###" @${FLAGS} -include-pch ${PCH} -fsyntax-only -MD -MF probe.d probe.cpp
  ERROR_VARIABLE text OUTPUT_QUIET RESULT_VARIABLE failed)
string(REGEX MATCH "\n *\"[^\n]*\" \"-cc1\"[^\n]*" line "\n${text}")
if(failed OR NOT line)
  message(FATAL_ERROR "${COMPILER} did not show its front end's arguments:\n${text}")
endif()
string(REGEX MATCHALL "\"([^\"\\\\]|\\\\.)*\"" tokens "${line}")
# The binary and -cc1 are given by the batch; the file, its name and its
# dependency file are the batch's own.
list(REMOVE_AT tokens 0 1 -1)
set(args "")
set(skip FALSE)
foreach(token ${tokens})
  if(skip)
    set(skip FALSE)
  elseif(token MATCHES "^\"-(main-file-name|dependency-file|MT)\"$")
    set(skip TRUE)
  elseif(NOT token MATCHES "^\"-f(coverage|debug)-compilation-dir=")
    string(APPEND args "${token}\n")
  endif()
endforeach()
file(WRITE ${OUT} "${args}")
