// The JIS line conversion appending to a caller's buffer, so that the page
// conversion can reuse one buffer for every line of a page.
#pragma once

#include <string>
#include <string_view>

// Appends JisLineToSjis(line) to out.
void appendJisLineToSjis(std::string& out, std::string_view line);
