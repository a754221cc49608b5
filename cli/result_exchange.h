// The export format: stored results carried between prefixes (machines) without loss, as JSON
// Lines.
//   line 1:  {"format":"infoglean-results","version":1,"paths":"absolute"|"relative"}
//   then one line per media file:
//            {"path":"...","stamp":{"size":"...","modified":"..."}|null,
//             "acquirers":[{"clsid":"{...}","name":"Loudness","values":[V...]}...]}
//   last:    {"end":true,"files":N}
// A value V is {"name":"...","type":"string"|"number"|"binary"|"other", ...}: a string as stored by
// the acquirers (UTF-8 text, one terminating NUL) has "value"; a number (4 bytes) has "value"; any
// other value, and any string stored otherwise, has "base64" of its exact bytes ("other" also
// "regtype", the registry type). A path or a name that is not UTF-8 comes as "path_base64" or
// "name_base64". The stamp is the file's size and modification time when it was exported (null
// when the file was not there); results are fresh wherever the file has the FileSize and
// FileModified its results hold. The last line makes a truncated export known as one.
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "file_stamp.h"
#include "stored_results.h"

namespace cli {

constexpr const char* kExportFormatName = "infoglean-results";
constexpr int kExportFormatVersion = 1;

struct ExchangedResults {
    CLSID clsid{};
    std::string name;  // the acquirer's friendly name where it was exported
    StoredResults results;
};

struct ExchangedFile {
    std::string path;  // as written: absolute, or relative to the export's root
    std::optional<FileStamp> stamp;
    std::vector<ExchangedResults> acquirers;
};

std::string ExportHeaderLine(bool relative);
std::string ExportFileLine(const ExchangedFile& file);
std::string ExportEndLine(size_t files);

// Reads an export line by line, checking each. Every error names the line it was found on.
class ExportReader {
public:
    // False when the file cannot be opened or its first line is not a header this version reads.
    bool Open(const std::string& path, std::string& error);
    bool Relative() const { return m_relative; }

    enum class Step { File, End, Error };
    // The next file; End after the last line once it was checked (count, nothing after it).
    Step Next(ExchangedFile& file, std::string& error);
    size_t LineNumber() const { return m_line; }

private:
    bool ReadLine(std::string& line);

    std::ifstream m_in;
    size_t m_line = 0;
    size_t m_files = 0;
    bool m_relative = false;
};

}  // namespace cli
