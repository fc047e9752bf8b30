// The "Last Ten Callers" screen: the list under a title and a column heading,
// a key wait, and the closing line.
#pragma once

#include "list/list_files.h"

#include <string_view>

void ShowCallers();
// The finished screen of ShowCallers for the given entries, as it stands
// before the key is awaited; reads no file and no key.
void DrawFinishedScreen(const CallerLines& lines);
// The same without the prompt and the credit: the title, the rules, the
// heading and the entries, the cursor at column 1 below the last entry.
void DrawListScreen(const CallerLines& lines);
void RecordAndShow(std::string_view callerName, std::string_view callerCity,
                   std::string_view loggedOn, std::string_view baudRate);

void DrawListFrame();
// The author credit on row 23 and the prompt on row 21, drawn after the list.
void DrawPromptAndCredit();
void WaitForKey();
void ShowClosingLine();
