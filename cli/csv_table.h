// Tables for spreadsheets: RFC 4180 comma-separated values, a header row first, CRLF line ends.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The field as it goes between commas: quoted, with its quotes doubled, when it holds a comma, a
// quote, a CR or an LF; else as it is.
std::string CsvField(const std::string& text);

// One record: the fields quoted as needed, joined by commas, ending in CRLF.
std::string CsvRecord(const std::vector<std::string>& fields);

}  // namespace cli
