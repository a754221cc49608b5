// A file's stored results as the commands show them: the headline figures in a table row, every
// value in JSON.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cli {
// Objects keep their members in the order they were written: "file" first.
using Json = nlohmann::ordered_json;
}  // namespace cli

#include "acquirer_catalog.h"
#include "file_stamp.h"
#include "stored_results.h"

namespace cli {

struct AcquirerResults {
    const InstalledAcquirer* acquirer = nullptr;
    StoredResults results;
    bool fresh = false;  // complete, for the file as it is now
};

// Each installed acquirer's results for the file; with no stamp (the file is gone) none is fresh.
std::vector<AcquirerResults> ReadFileResults(const std::vector<InstalledAcquirer>& acquirers, const std::string& path,
                                             const FileStamp* stamp);

// The results of one acquirer, or null when it stored none (complete or not) for the file.
const StoredResults* ResultsOf(const std::vector<AcquirerResults>& all, REFCLSID acquirer);

// STATUS, DURATION, LOUDNESS (LUFS), TRUE PEAK (dBTP), GAIN (dB), CHECKSUM, FINGERPRINT, FILE.
std::string HeadlineHeader();
std::string HeadlineRow(const std::string& status, const std::vector<AcquirerResults>& all, const std::string& path,
                        const std::string& reason);

// One line for `show` beside the values: title, artist and album, then the headline figures.
std::string SummaryLine(const std::vector<AcquirerResults>& all);

// `show --csv`: a row per file, "file" and "status" (fresh, stale, none) first, then the headline
// figures and the tags, each column named as its stored value; empty where nothing is stored.
std::vector<std::string> TrackCsvHeader();
std::vector<std::string> TrackCsvRow(const std::vector<AcquirerResults>& all, const std::string& path,
                                     const std::string& status);

// {"Name": value, ...}: strings as stored, numbers as numbers, binary values as {"bytes": N}.
Json ValuesJson(const StoredResults& results);

// What `show --json` prints for a file: {"file", "stored", "stale", "damage": [reasons],
// "acquirers": {name: {"fresh", "values"}}}, of the acquirers with complete results.
Json FileResultsJson(const std::string& path, const std::vector<AcquirerResults>& all);

// A gain as people read it: "+2.10", "-0.50".
std::string SignedText(const std::string& number);

// "4:05.3" of 245.3 seconds.
std::string DurationText(double seconds);

}  // namespace cli

namespace cli {

// One line of JSON; bytes that are not UTF-8 (a file name can hold any) become U+FFFD. So that a
// "file" that is not UTF-8 still names its file, its bytes follow it as "file_base64".
std::string JsonLine(const Json& value);

}  // namespace cli
