// The tags acquirer: the file's metadata (read with TagLib) and what its stream is (read from the
// container), stored beside the other acquirers' results so that grouping, display and tag
// writing need no second look at the file. The samples pass by unread; the file is read once per
// run, when the run is complete.
#include <InfogleanAcquirers.h>

#include <cctype>
#include <new>
#include <optional>

#include "acquirer_filter.h"
#include "acquirer_module.h"
#include "stream_facts.h"
#include "tag_reader.h"

namespace {

struct TextTag {
    const char* key;  // TagLib's unified name
    const char* result;
};

// Tags stored as plain text under one result name each; another such tag needs only a row here.
const TextTag kTextTags[] = {
    {"TITLE", RESULT_TAG_TITLE},
    {"ARTIST", RESULT_TAG_ARTIST},
    {"ALBUM", RESULT_TAG_ALBUM},
    {"ALBUMARTIST", RESULT_TAG_ALBUM_ARTIST},
    {"DATE", RESULT_TAG_DATE},
    {"GENRE", RESULT_TAG_GENRE},
    {"MUSICBRAINZ_TRACKID", RESULT_TAG_MUSICBRAINZ_RECORDING_ID},
    {"MUSICBRAINZ_ALBUMID", RESULT_TAG_MUSICBRAINZ_RELEASE_ID},
    {"MUSICBRAINZ_RELEASEGROUPID", RESULT_TAG_MUSICBRAINZ_RELEASE_GROUP_ID},
    {"ACOUSTID_ID", RESULT_TAG_ACOUSTID_ID},
    {"ACOUSTID_FINGERPRINT", RESULT_TAG_ACOUSTID_FINGERPRINT},
};

// Null when the file has no such tag. The pointer leads into the map and holds only while the map
// is unchanged. ReadTags stores no empty list, which is why callers may take front() unchecked.
const std::vector<std::string>* Values(const TagMap& tags, const char* key) {
    auto it = tags.find(key);
    return it == tags.end() ? nullptr : &it->second;
}

// Several values become one text: "Rock" and "Pop" give "Rock; Pop".
std::string Joined(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& v : values) text += (text.empty() ? "" : "; ") + v;
    return text;
}

// The leading whole number of "3", " 3/12"; nothing for text without one, or for 0.
std::optional<DWORD> LeadingNumber(const std::string& text) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    // The bound on n stops the loop at nine significant digits, so the result is at most 999999999
    // and cannot overflow a DWORD.
    unsigned long n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n < 100000000; ++i)
        n = n * 10 + unsigned(text[i] - '0');
    if (n == 0) return std::nullopt;
    return DWORD(n);
}

// "3/12" holds the number and the total; the total may also be a tag of its own.
void WritePosition(CResultsWriter& writer, const TagMap& tags, const char* key, std::initializer_list<const char*> totals,
                   const char* numberResult, const char* totalResult) {
    std::optional<DWORD> total;
    if (const auto* v = Values(tags, key)) {
        const std::string& text = v->front();
        if (auto n = LeadingNumber(text)) writer.WriteNumber(numberResult, *n);
        // For "3/12" the text after the slash gives 12. In "3/" or "3/0" there is no usable total,
        // and the separate tags below are asked.
        if (size_t slash = text.find('/'); slash != std::string::npos) total = LeadingNumber(text.substr(slash + 1));
    }
    // Names are tried in the order given, and the first with a usable number wins; a total found
    // after the slash is not replaced.
    for (const char* t : totals)
        if (const auto* v = Values(tags, t); v && !total) total = LeadingNumber(v->front());
    if (total) writer.WriteNumber(totalResult, *total);
}

void WriteTags(CResultsWriter& writer, const TagMap& tags) {
    for (const TextTag& t : kTextTags)
        if (const auto* v = Values(tags, t.key)) writer.WriteString(t.result, Joined(*v));
    WritePosition(writer, tags, "TRACKNUMBER", {"TRACKTOTAL", "TOTALTRACKS"}, RESULT_TAG_TRACK_NUMBER,
                  RESULT_TAG_TRACK_TOTAL);
    WritePosition(writer, tags, "DISCNUMBER", {"DISCTOTAL", "TOTALDISCS"}, RESULT_TAG_DISC_NUMBER, RESULT_TAG_DISC_TOTAL);
    if (const auto* v = Values(tags, "COMPILATION")) {
        const std::string& flag = v->front();
        // "0" and "00" are stored as 0 and "1" as 1; text that does not start with a digit, such
        // as "true", stores nothing.
        if (!flag.empty() && std::isdigit(static_cast<unsigned char>(flag[0])))
            writer.WriteNumber(RESULT_TAG_COMPILATION, flag.find_first_not_of("0") == std::string::npos ? 0 : 1);
    }
    // Gain tags are kept as written, one KEY=value line per value. The map iterates in key order,
    // so the lines come out sorted, whatever order the file has them in.
    std::string gains;
    for (const auto& [key, values] : tags) {
        if (key.rfind("REPLAYGAIN_", 0) != 0 && key.rfind("R128_", 0) != 0) continue;
        for (const std::string& v : values) gains += (gains.empty() ? "" : "\n") + key + "=" + v;
    }
    if (!gains.empty()) writer.WriteString(RESULT_TAG_GAIN_TAGS, gains);
}

// Facts that are unknown are left out instead of being stored as zero, so a reader can tell
// "lossy" from "not known". The container and the cover art flag are written for every file that
// opens.
void WriteStream(CResultsWriter& writer, const StreamFacts& facts) {
    writer.WriteString(RESULT_CONTAINER, facts.container);
    if (!facts.codec.empty()) writer.WriteString(RESULT_CODEC, facts.codec);
    // The range check keeps a rate beyond 32 bits from being cut to a wrong number by the cast.
    if (facts.bitRate > 0 && facts.bitRate <= 0xFFFFFFFF) writer.WriteNumber(RESULT_BIT_RATE, DWORD(facts.bitRate));
    if (facts.lossless) writer.WriteNumber(RESULT_LOSSLESS, *facts.lossless ? 1 : 0);
    writer.WriteNumber(RESULT_COVER_ART, facts.coverArt ? 1 : 0);
    // Stored as decimal text with its sign, e.g. "-1280".
    if (facts.opusOutputGain) writer.WriteString(RESULT_OPUS_OUTPUT_GAIN, std::to_string(*facts.opusOutputGain));
}

class CTagsAcquirer : public CAcquirerFilter {
public:
    CTagsAcquirer() : CAcquirerFilter("Tags acquirer", CLSID_TagsAcquirer) {}

protected:
    void BeginRun(const PcmInput&) override {}
    void Analyse(const PcmBlock&) override {}

    // The two readers open the file separately and neither depends on the other: where TagLib
    // fails, the stream's facts are still stored, and the other way round.
    void WriteResults(CResultsWriter& writer) override {
        TagMap tags;
        if (ReadTags(FileName(), tags)) WriteTags(writer, tags);
        if (std::optional<StreamFacts> facts = ReadStreamFacts(FileName())) WriteStream(writer, *facts);
    }
};

// When memory runs out, nothrow gives a null pointer instead of an exception.
CUnknown* CreateTagsAcquirer(HRESULT*) { return new (std::nothrow) CTagsAcquirer; }

}  // namespace

const AcquirerClass g_AcquirerClass = {&CLSID_TagsAcquirer, ACQUIRER_NAME_TAGS, "Infoglean.TagsAcquirer",
                                       &CreateTagsAcquirer};
