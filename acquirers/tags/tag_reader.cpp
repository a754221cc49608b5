#include "tag_reader.h"

#include <asffile.h>
#include <apetag.h>
#include <fileref.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <tdebuglistener.h>
#include <tpropertymap.h>
#include <infotag.h>
#include <wavfile.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

// TagLib reports what it cannot parse on standard error; a scan's progress lines are there, and
// a file's tags that cannot be read are simply not stored.
class QuietListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

// RIFF INFO text has no declared encoding; today's writers (ffmpeg among them) write UTF-8, older
// ones Latin-1, which is what bytes that are not UTF-8 are taken as.
class InfoText : public TagLib::RIFF::Info::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override {
        std::string bytes(data.data(), data.size());
        bytes.erase(std::find(bytes.begin(), bytes.end(), '\0'), bytes.end());
        return IsUtf8(bytes) ? TagLib::String(bytes, TagLib::String::UTF8) : TagLib::String(bytes, TagLib::String::Latin1);
    }
    TagLib::ByteVector render(const TagLib::String& text) const override { return text.data(TagLib::String::UTF8); }

private:
    static bool IsUtf8(const std::string& s) {
        for (size_t i = 0; i < s.size();) {
            unsigned char c = s[i];
            size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
            if (n == 4 || i + n >= s.size() + (n ? 0 : 1)) return false;
            for (size_t k = 1; k <= n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
            i += n + 1;
        }
        return true;
    }
};

void ConfigureTagLib() {
    static QuietListener listener;
    static InfoText infoText;
    static std::once_flag once;
    std::call_once(once, [] {
        TagLib::setDebugListener(&listener);
        TagLib::RIFF::Info::Tag::setStringHandler(&infoText);
    });
}

std::string Utf8(const TagLib::String& s) { return s.to8Bit(true); }

// A custom key in the unified form: upper case, words joined by underscores ("Acoustid Id" and
// "Acoustid/Id" both give ACOUSTID_ID).
std::string UnifiedKey(std::string key) {
    for (char& c : key) {
        if (c == ' ' || c == '/') c = '_';
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

void Add(TagMap& tags, const std::string& key, std::vector<std::string> values) {
    std::erase_if(values, [](const std::string& v) { return v.empty(); });
    if (key.empty() || values.empty() || tags.count(key)) return;
    tags[key] = std::move(values);
}

void AddProperties(const TagLib::PropertyMap& properties, TagMap& tags) {
    for (const auto& [key, values] : properties) {
        std::vector<std::string> texts;
        for (const TagLib::String& v : values) texts.push_back(Utf8(v));
        // ID3v2's compilation frame keeps its frame name in TagLib's map.
        std::string name = Utf8(key);
        Add(tags, name == "TCMP" ? "COMPILATION" : name, std::move(texts));
    }
}

// MP4 freeform atoms TagLib leaves out of its unified map (ReplayGain, AcoustID): the name after
// the iTunes mean.
void AddMp4Freeform(const TagLib::MP4::Tag& tag, const TagLib::StringList& unsupported, TagMap& tags) {
    const std::string prefix = "----:com.apple.iTunes:";
    for (const TagLib::String& key : unsupported) {
        std::string raw = Utf8(key);
        if (raw.rfind(prefix, 0) != 0 || !tag.contains(key)) continue;
        std::vector<std::string> values;
        for (const TagLib::String& v : tag.item(key).toStringList()) values.push_back(Utf8(v));
        Add(tags, UnifiedKey(raw.substr(prefix.size())), std::move(values));
    }
}

// ASF attributes TagLib leaves out: custom ones by name, and the compilation flag.
void AddAsfAttributes(const TagLib::ASF::Tag& tag, const TagLib::StringList& unsupported, TagMap& tags) {
    for (const TagLib::String& key : unsupported) {
        if (!tag.contains(key)) continue;
        std::vector<std::string> values;
        for (const TagLib::ASF::Attribute& a : tag.attribute(key)) {
            switch (a.type()) {
            case TagLib::ASF::Attribute::UnicodeType: values.push_back(Utf8(a.toString())); break;
            case TagLib::ASF::Attribute::BoolType: values.push_back(a.toBool() ? "1" : "0"); break;
            case TagLib::ASF::Attribute::DWordType: values.push_back(std::to_string(a.toUInt())); break;
            default: break;
            }
        }
        std::string raw = Utf8(key);
        Add(tags, raw == "WM/IsCompilation" ? "COMPILATION" : UnifiedKey(raw), std::move(values));
    }
}

// A WAV file's INFO chunk: TagLib's map cuts its date to the year and its track to the number;
// the fields as written keep "2019-03-01" and "3/12".
void OverrideWavInfo(TagLib::RIFF::WAV::File& wav, TagMap& tags) {
    if (wav.hasID3v2Tag() || !wav.hasInfoTag()) return;
    TagLib::RIFF::Info::Tag& info = *wav.InfoTag();
    for (const auto& [field, key] : {std::pair{"ICRD", "DATE"}, {"IPRT", "TRACKNUMBER"}, {"ITRK", "TRACKNUMBER"}}) {
        std::string text = Utf8(info.fieldText(field));
        if (!text.empty()) tags[key] = {text};
    }
}

}  // namespace

bool ReadTags(const std::string& path, TagMap& tags) {
    ConfigureTagLib();
    tags.clear();
    TagLib::FileRef ref(path.c_str(), false);
    if (ref.isNull() || !ref.file()->isValid()) return false;
    TagLib::File* file = ref.file();
    const TagLib::PropertyMap properties = file->properties();
    AddProperties(properties, tags);
    // An MP3's map is its ID3v2 tag's alone; ReplayGain tools of old wrote APEv2 beside it.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file); mpeg && mpeg->hasAPETag())
        AddProperties(mpeg->APETag()->properties(), tags);
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file); mp4 && mp4->tag())
        AddMp4Freeform(*mp4->tag(), properties.unsupportedData(), tags);
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file); asf && asf->tag())
        AddAsfAttributes(*asf->tag(), properties.unsupportedData(), tags);
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) OverrideWavInfo(*wav, tags);
    return true;
}
