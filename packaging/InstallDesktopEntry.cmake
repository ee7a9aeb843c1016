# Installs the desktop entry with its Exec naming the program by its
# installed path, quoted as the desktop entry format asks when the path holds
# a character that a command line treats specially.
file(READ "${KELO_DESKTOP_ENTRY}" entry)
if(IS_ABSOLUTE "${KELO_BINDIR}")
  set(program "${KELO_BINDIR}/kelo-verozo")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${KELO_BINDIR}/kelo-verozo")
endif()
if(program MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  # Inside quotes \, ", ` and $ take a backslash, and the entry's own string
  # escapes double every backslash once more.
  string(REPLACE "\\" "\\\\\\\\" program "${program}")
  string(REPLACE "\"" "\\\\\"" program "${program}")
  string(REPLACE "`" "\\\\`" program "${program}")
  string(REPLACE "$" "\\\\$" program "${program}")
  set(program "\"${program}\"")
endif()
# A field code starts with "%": the path's own take two.
string(REPLACE "%" "%%" program "${program}")
string(REPLACE "\nExec=kelo-verozo " "\nExec=${program} " entry "${entry}")
file(WRITE "${KELO_DESKTOP_STAGE}/kelo-verozo.desktop" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KELO_DATADIR}/applications" TYPE FILE
     FILES "${KELO_DESKTOP_STAGE}/kelo-verozo.desktop")
