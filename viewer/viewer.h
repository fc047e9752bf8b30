// The viewer: shows the "Last Ten Callers" screen from LAST.DAT and changes
// nothing. Its parameters are ignored.
#pragma once

#include <string>

// The main flow, after the run time and the console have started.
void RunViewer();

// The screen on the terminal the drop file names, after
// InitRunTimeWithoutTerminal; the list is the one listFile names, else the
// one LAST.CFG names, as RunViewer finds it.
void RunDropFileViewer(const std::string& dropFile, const std::string& listFile);
