// The viewer's exports: the list and its screen as a document, for a web
// page or a bulletin. An export touches no terminal mode, reads no key,
// takes no lock and creates or changes no file but its output file.
#pragma once

#include "viewer/export_options.h"

#include <string>
#include <vector>

// Runs the export and answers the exit status: 0, or the error number after
// a one-line message on standard error.
int RunExport(const ExportOptions& options);

// One line on standard error naming the arguments of an export line that
// are no option: ignored, as ever, though a sysop who gave the list so would
// otherwise get the document of another list without a word.
void ReportIgnoredArguments(const std::vector<std::string>& ignored);

// The message and status for a line that cannot be followed; its usage
// shows form, naming the program as it was started.
int ReportExportMistake(const std::string& mistake, const std::string& program, const char* form);
