// The "Last Ten Callers" screen: the list under a title and a column heading,
// a key wait, and the closing line.
#pragma once

#include <string_view>

void ShowCallers();
void RecordAndShow(std::string_view callerName, std::string_view callerCity,
                   std::string_view loggedOn, std::string_view baudRate);

void DrawListFrame();
void WaitForKey();
void ShowClosingLine();
