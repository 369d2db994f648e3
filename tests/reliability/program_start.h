// The store's part of starting the program, as the tests and the crash
// harness need it: finish or throw away an interrupted save, read the
// versions folder, make the catalogue and load it. A save that cannot be
// finished is reported and loading goes on, so the program still starts.
#pragma once

void start_store_as_the_program_does();
