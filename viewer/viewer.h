// The viewer: shows the "Last Ten Callers" screen from LAST.DAT and changes
// nothing. Its parameters are ignored.
#pragma once

// The main flow, after the run time and the console have started.
void RunViewer();
