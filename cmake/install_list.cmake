# Run by `cmake --install` after each of its steps: writes the list of every
# file the installation has put in place so far (ORLENDAX_LIST, below the
# installation's prefix, set by the caller), the list itself among them.
# scripts/uninstall.sh removes what it names.
set(files ${CMAKE_INSTALL_MANIFEST_FILES})
list(APPEND files "${ORLENDAX_LIST}")
list(REMOVE_DUPLICATES files)
string(REPLACE ";" "\n" lines "${files}")
file(WRITE "${ORLENDAX_LIST}" "${lines}\n")
