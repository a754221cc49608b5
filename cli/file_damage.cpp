/*
 * Gathers the worst figures from a file's complete results first and only then puts them into
 * words, so that several acquirers reporting the same damage yield one entry for it.
 */
#include "file_damage.h"

#include <algorithm>
#include "InfogleanAcquirers.h"
#include "checked_values.h"

namespace cli {

namespace {

// -1 when the value is missing or no duration: nothing is concluded from it.
double Seconds(const StoredResults& results, const char* name) {
    std::string problem;
    return CheckedSeconds(results, name, problem).value_or(-1.0);
}

}  // namespace

std::vector<std::string> DamageOf(const std::vector<AcquirerResults>& all) {
    DWORD decodeErrors = 0;
    double decoded = -1, stated = -1;
    bool flacMismatch = false;
    for (const AcquirerResults& r : all) {
        if (!r.results.Complete()) continue;
        if (const StoredValue* v = r.results.Find(RESULT_DECODE_ERRORS)) decodeErrors = std::max(decodeErrors, v->Number());
        // Each acquirer ran on the same stream; the largest shortfall any of them saw counts.
        double d = Seconds(r.results, RESULT_DURATION_SECONDS), s = Seconds(r.results, RESULT_CONTAINER_DURATION_SECONDS);
        // Decoded and stated lengths are replaced as a pair, so the shortfall is never computed
        // across two acquirers. The first usable pair is taken whatever it says; after that 180 of
        // 200 seconds replaces 199.9 of 200, as 20 is more than 0.1.
        if (d >= 0 && s > 0 && (stated < 0 || s - d > stated - decoded)) {
            decoded = d;
            stated = s;
        }
        flacMismatch = flacMismatch || r.results.Text(RESULT_FLAC_MD5_CHECK) == "mismatch";
    }
    std::vector<std::string> damage;
    if (decodeErrors > 0)
        damage.push_back(std::to_string(decodeErrors) + (decodeErrors == 1 ? " decode error" : " decode errors") +
                         ": audio that did not decode was skipped");
    // A stated length still at -1 means that no usable pair was found. Being 0.03 seconds short
    // passes, 0.06 is reported.
    if (stated > 0 && stated - decoded > kShortfallSeconds)
        damage.push_back("cut short: " + DurationText(decoded) + " decoded of the " +
                         DurationText(stated) + " the file states");
    if (flacMismatch) damage.push_back("FLAC MD5 mismatch: the decoded audio is not what was encoded");
    return damage;
}

std::string DamageText(const std::vector<std::string>& damage) {
    std::string text;
    for (const std::string& d : damage) text += (text.empty() ? "" : "; ") + d;
    return text;
}

}  // namespace cli
