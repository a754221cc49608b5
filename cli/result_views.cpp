#include "result_views.h"

#include <cstdio>
#include <cstdlib>

#include "InfogleanAcquirers.h"
#include "base64.h"
#include "checked_values.h"
#include "file_damage.h"

namespace cli {

namespace {

std::string Or(const std::string& text, const char* fallback = "-") { return text.empty() ? fallback : text; }

}  // namespace

std::string SignedText(const std::string& number) {
    return number.empty() || number[0] == '-' || number[0] == '+' ? number : "+" + number;
}

std::vector<AcquirerResults> ReadFileResults(const std::vector<InstalledAcquirer>& acquirers, const std::string& path,
                                             const FileStamp* stamp) {
    std::vector<AcquirerResults> all;
    for (const InstalledAcquirer& a : acquirers) {
        AcquirerResults r;
        r.acquirer = &a;
        r.results = ReadStoredResults(a.info.clsid, path);
        r.fresh = stamp && r.results.FreshFor(*stamp);
        all.push_back(std::move(r));
    }
    return all;
}

const StoredResults* ResultsOf(const std::vector<AcquirerResults>& all, REFCLSID acquirer) {
    for (const AcquirerResults& r : all)
        if (IsEqualGUID(r.acquirer->info.clsid, acquirer) && !r.results.values.empty()) return &r.results;
    return nullptr;
}

std::string DurationText(double seconds) {
    long whole = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%04.1f", whole / 60, seconds - 60.0 * static_cast<double>(whole / 60));
    return text;
}

std::string HeadlineHeader() {
    char line[256];
    std::snprintf(line, sizeof line, "%-8s %9s %8s %9s %7s  %-8s  %-12s  %s", "STATUS", "DURATION", "LUFS", "TRUE PEAK",
                  "GAIN", "CHECKSUM", "FINGERPRINT", "FILE");
    return line;
}

std::string HeadlineRow(const std::string& status, const std::vector<AcquirerResults>& all, const std::string& path,
                        const std::string& reason) {
    const StoredResults* loudness = ResultsOf(all, CLSID_LoudnessAcquirer);
    const StoredResults* checksum = ResultsOf(all, CLSID_ChecksumAcquirer);
    const StoredResults* fingerprint = ResultsOf(all, CLSID_FingerprintAcquirer);
    // Every acquirer stores the duration; the first that has one speaks for all.
    std::string duration = "-", problem;
    for (const AcquirerResults& r : all) {
        if (!r.results.Find(RESULT_DURATION_SECONDS)) continue;
        std::optional<double> seconds = CheckedSeconds(r.results, RESULT_DURATION_SECONDS, problem);
        duration = seconds ? DurationText(*seconds) : "?";
        if (!seconds) problem += " (" + r.acquirer->name + ")";
        break;
    }
    auto text = [](const StoredResults* r, const char* name, size_t keep = std::string::npos) {
        return r ? Or(r->Text(name).substr(0, keep)) : std::string("-");
    };
    char line[512];
    std::snprintf(line, sizeof line, "%-8s %9s %8s %9s %7s  %-8s  %-12s  ", status.c_str(), duration.c_str(),
                  text(loudness, RESULT_INTEGRATED_LUFS).c_str(), text(loudness, RESULT_TRUE_PEAK_DBTP).c_str(),
                  SignedText(text(loudness, RESULT_TRACK_GAIN_DB)).c_str(), text(checksum, RESULT_PCM_MD5, 8).c_str(),
                  text(fingerprint, RESULT_FINGERPRINT, 12).c_str());
    std::string why = reason;
    if (!problem.empty()) why += (why.empty() ? "" : "; ") + problem;
    return line + path + (why.empty() ? "" : ": " + why);
}

std::string SummaryLine(const std::vector<AcquirerResults>& all) {
    std::string line;
    if (const StoredResults* tags = ResultsOf(all, CLSID_TagsAcquirer)) {
        for (const char* name : {RESULT_TAG_TITLE, RESULT_TAG_ARTIST, RESULT_TAG_ALBUM}) {
            std::string text = tags->Text(name);
            if (text.empty()) continue;
            line += (line.empty() ? "" : " \u2014 ") + text;
        }
        if (line.empty()) line = "(untagged)";
    }
    if (const StoredResults* loudness = ResultsOf(all, CLSID_LoudnessAcquirer)) {
        std::string lufs = loudness->Text(RESULT_INTEGRATED_LUFS), gain = loudness->Text(RESULT_TRACK_GAIN_DB);
        line += (line.empty() ? "" : "   ") + Or(lufs) + " LUFS";
        if (!gain.empty()) line += "  gain " + SignedText(gain) + " dB";
        line += "  true peak " + Or(loudness->Text(RESULT_TRUE_PEAK_DBTP)) + " dBTP";
    }
    return line;
}

namespace {

struct CsvColumn {
    const CLSID* acquirer;  // null: the duration, from whichever acquirer stored it
    const char* value;
};

const CsvColumn kCsvColumns[] = {
    {nullptr, RESULT_DURATION_SECONDS},
    {&CLSID_LoudnessAcquirer, RESULT_INTEGRATED_LUFS},
    {&CLSID_LoudnessAcquirer, RESULT_LOUDNESS_RANGE_LU},
    {&CLSID_LoudnessAcquirer, RESULT_TRUE_PEAK_DBTP},
    {&CLSID_LoudnessAcquirer, RESULT_TRACK_GAIN_DB},
    {&CLSID_LoudnessAcquirer, RESULT_TRACK_PEAK},
    {&CLSID_ChecksumAcquirer, RESULT_PCM_MD5},
    {&CLSID_TagsAcquirer, RESULT_TAG_TITLE},
    {&CLSID_TagsAcquirer, RESULT_TAG_ARTIST},
    {&CLSID_TagsAcquirer, RESULT_TAG_ALBUM},
    {&CLSID_TagsAcquirer, RESULT_TAG_ALBUM_ARTIST},
    {&CLSID_TagsAcquirer, RESULT_TAG_TRACK_NUMBER},
    {&CLSID_TagsAcquirer, RESULT_TAG_DISC_NUMBER},
    {&CLSID_TagsAcquirer, RESULT_TAG_DATE},
    {&CLSID_TagsAcquirer, RESULT_TAG_GENRE},
    {&CLSID_TagsAcquirer, RESULT_CODEC},
    {&CLSID_TagsAcquirer, RESULT_BIT_RATE},
    {&CLSID_TagsAcquirer, RESULT_LOSSLESS},
};

}  // namespace

std::vector<std::string> TrackCsvHeader() {
    std::vector<std::string> header = {"file", "status"};
    for (const CsvColumn& c : kCsvColumns) header.push_back(c.value);
    return header;
}

std::vector<std::string> TrackCsvRow(const std::vector<AcquirerResults>& all, const std::string& path,
                                     const std::string& status) {
    std::vector<std::string> row = {path, status};
    for (const CsvColumn& c : kCsvColumns) {
        std::string text;
        if (c.acquirer) {
            if (const StoredResults* r = ResultsOf(all, *c.acquirer)) text = r->Text(c.value);
        } else {
            for (const AcquirerResults& r : all)
                if (text.empty() && r.results.Complete()) text = r.results.Text(c.value);
        }
        row.push_back(std::move(text));
    }
    return row;
}

Json ValuesJson(const StoredResults& results) {
    Json values = Json::object();
    for (const StoredValue& v : results.values) {
        switch (v.type) {
        case VNVALUETYPE_STRING: values[v.name] = v.Text(); break;
        case VNVALUETYPE_DWORD: values[v.name] = v.Number(); break;
        default: values[v.name] = {{"bytes", v.data.size()}}; break;
        }
    }
    return values;
}

Json FileResultsJson(const std::string& path, const std::vector<AcquirerResults>& all) {
    bool any = false, stale = false;
    Json acquirers = Json::object();
    for (const AcquirerResults& r : all) {
        if (!r.results.Complete()) continue;
        any = true;
        stale = stale || !r.fresh;
        acquirers[r.acquirer->name] = {{"fresh", r.fresh}, {"values", ValuesJson(r.results)}};
    }
    return {{"file", path}, {"stored", any}, {"stale", stale}, {"damage", DamageOf(all)}, {"acquirers", acquirers}};
}

}  // namespace cli

namespace cli {

std::string JsonLine(const Json& value) {
    auto dump = [](const Json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    const auto file = value.is_object() ? value.find("file") : value.end();
    if (file == value.end() || !file->is_string() || IsUtf8(file->get_ref<const std::string&>())) return dump(value);
    Json lossless = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        lossless[it.key()] = it.value();
        if (it == file) lossless["file_base64"] = EncodeBase64(file->get_ref<const std::string&>());
    }
    return dump(lossless);
}

}  // namespace cli
