/*
 * Recognises a container from its first bytes, opens it with the matching TagLib class, and reads,
 * compares or replaces our keys in it. The containers fall into families that share a tag type:
 * Id3Of, XiphOf and ApeOf return that tag, or null for a container outside the family, while MP4
 * and ASF are handled on their own. KeyInStyle decides the spelling for both WriteOurTags and
 * AlreadyTagged, so what one writes the other recognises. The static casts rely on the Container
 * value being the one the file was opened with.
 */
#include "format_tags.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

namespace cli::tagging {

namespace {

// TagLib names a freeform atom "----:mean:name"; our key goes where the name stands.
constexpr const char* kMp4Freeform = "----:com.apple.iTunes:";

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7F can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory: "/a.b/song" has no extension,
    // "/a.b/song.MP3" gives "mp3".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Lower(path.substr(dot + 1));
}

// Ignores case, so that keys written in either style, or by another program, are found and
// replaced rather than doubled.
bool IsOurKey(const std::string& key) {
    for (const std::string& k : OurKeys())
        if (strcasecmp(k.c_str(), key.c_str()) == 0) return true;
    return false;
}

// Expects the key in upper case, as PlanGains gives it. MP4 ignores the style:
// REPLAYGAIN_TRACK_GAIN becomes "----:com.apple.iTunes:replaygain_track_gain".
std::string KeyInStyle(Container container, const std::string& key, const WriteStyle& style) {
    if (container == Container::Mp4) return kMp4Freeform + Lower(key);
    return style.lowercase ? Lower(key) : key;
}

std::string Utf8(const TagLib::String& s) { return s.to8Bit(true); }
TagLib::String FromUtf8(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }

// --- ID3v2 (MP3, WAV, AIFF) ---

std::vector<FoundTag> ReadId3(TagLib::ID3v2::Tag* tag) {
    std::vector<FoundTag> found;
    if (!tag) return found;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("TXXX")) {
        auto* txxx = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        // A TXXX frame that TagLib holds as some other class is skipped, as is one with a foreign
        // description.
        if (!txxx || !IsOurKey(Utf8(txxx->description()))) continue;
        const TagLib::StringList fields = txxx->fieldList();
        // The field list begins with the description, so the value is the second entry; a frame
        // without one is reported with an empty value.
        found.push_back({Utf8(txxx->description()), fields.size() > 1 ? Utf8(fields[1]) : std::string()});
    }
    return found;
}

void WriteId3(TagLib::ID3v2::Tag* tag, const std::vector<TagValue>& tags, const WriteStyle& style) {
    // Gathered first and removed afterwards, since removing a frame changes the list being walked.
    std::vector<TagLib::ID3v2::Frame*> ours;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("TXXX")) {
        auto* txxx = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        if (txxx && IsOurKey(Utf8(txxx->description()))) ours.push_back(frame);
    }
    // The true makes the tag delete the frame as well, so these pointers are dead after the loop.
    for (TagLib::ID3v2::Frame* frame : ours) tag->removeFrame(frame, true);
    for (const TagValue& t : tags) {
        auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
        // Mp3 stands in for WAV and AIFF here too: KeyInStyle treats only MP4 differently.
        frame->setDescription(FromUtf8(KeyInStyle(Container::Mp3, t.key, style)));
        frame->setText(FromUtf8(t.value));
        // The tag takes ownership of the frame, so it is not deleted here.
        tag->addFrame(frame);
    }
}

// The create flag matters to MP3 alone, where the tag may be null without it; WAV and AIFF hand
// out the tag their file object holds.
TagLib::ID3v2::Tag* Id3Of(Container container, TagLib::File& file, bool create) {
    switch (container) {
    case Container::Mp3: return static_cast<TagLib::MPEG::File&>(file).ID3v2Tag(create);
    case Container::Wav: return static_cast<TagLib::RIFF::WAV::File&>(file).ID3v2Tag();
    case Container::Aiff: return static_cast<TagLib::RIFF::AIFF::File&>(file).tag();
    default: return nullptr;
    }
}

// --- Xiph comments (FLAC, Vorbis, Opus) ---

TagLib::Ogg::XiphComment* XiphOf(Container container, TagLib::File& file) {
    switch (container) {
    // The true creates an empty comment when a FLAC file has none, so callers get null only for
    // containers outside this family. It exists in memory until a save.
    case Container::Flac: return static_cast<TagLib::FLAC::File&>(file).xiphComment(true);
    case Container::OggVorbis: return static_cast<TagLib::Ogg::Vorbis::File&>(file).tag();
    case Container::Opus: return static_cast<TagLib::Ogg::Opus::File&>(file).tag();
    default: return nullptr;
    }
}

// --- APEv2 (WavPack, Monkey's Audio, Musepack) ---

TagLib::APE::Tag* ApeOf(Container container, TagLib::File& file) {
    // As with XiphOf, a missing tag is created and null means another family. MP3 is not listed,
    // so an APE tag in an MP3 is neither read nor changed.
    switch (container) {
    case Container::WavPack: return static_cast<TagLib::WavPack::File&>(file).APETag(true);
    case Container::Ape: return static_cast<TagLib::APE::File&>(file).APETag(true);
    case Container::Musepack: return static_cast<TagLib::MPC::File&>(file).APETag(true);
    default: return nullptr;
    }
}

}  // namespace

Container ContainerOf(const std::string& path, const TagLib::ByteVector& head) {
    // Compares at an offset, checking the length first so that a short head fails to match instead
    // of being read past its end. The length comes from strlen, so a magic must not contain a zero
    // byte.
    auto starts = [&](const char* magic, size_t at = 0) {
        const size_t n = std::strlen(magic);
        return head.size() >= at + n && std::memcmp(head.data() + at, magic, n) == 0;
    };
    if (starts("fLaC")) return Container::Flac;
    // Both codecs begin with the same page magic, so the Opus header name decides. An Ogg stream
    // without it is tried as Vorbis, and OpenTagFile has the last word.
    if (starts("OggS")) return head.find("OpusHead") >= 0 ? Container::Opus : Container::OggVorbis;
    // An MP4 box starts with its four-byte size, which puts the type at byte 4.
    if (starts("ftyp", 4)) return Container::Mp4;
    // RIFF and FORM are general wrappers: four bytes of name, four of size, then the kind of
    // content at byte 8.
    if (starts("RIFF") && starts("WAVE", 8)) return Container::Wav;
    if (starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8))) return Container::Aiff;
    if (starts("wvpk")) return Container::WavPack;
    if (starts("MAC ")) return Container::Ape;
    if (starts("MPCK") || starts("MP+")) return Container::Musepack;
    if (starts("\x30\x26\xB2\x75\x8E\x66\xCF\x11")) return Container::Asf;
    // Reached only when no signature above matched, so a WAV named "x.mp3" is still a WAV. An MP3
    // can start directly with an audio frame, which is why its name counts.
    const std::string ext = Extension(path);
    if (ext == "mp3" || starts("ID3")) return Container::Mp3;
    if (ext == "wv") return Container::WavPack;
    if (ext == "ape") return Container::Ape;
    if (ext == "mpc") return Container::Musepack;
    return Container::Unknown;
}

const char* ContainerName(Container container) {
    switch (container) {
    case Container::Mp3: return "MP3";
    case Container::Flac: return "FLAC";
    case Container::OggVorbis: return "Ogg Vorbis";
    case Container::Opus: return "Opus";
    case Container::Mp4: return "MP4";
    case Container::Asf: return "ASF";
    case Container::Wav: return "WAV";
    case Container::Aiff: return "AIFF";
    case Container::WavPack: return "WavPack";
    case Container::Ape: return "Monkey's Audio";
    case Container::Musepack: return "Musepack";
    case Container::Unknown: break;
    }
    return "unknown";
}

// The final false skips audio properties, which tagging does not use. The file object does not own
// the stream, so the stream must outlive it. MP3 and FLAC also take the frame factory, for the
// ID3v2 frames they may hold.
std::unique_ptr<TagLib::File> OpenTagFile(Container container, TagLib::IOStream* stream) {
    using namespace TagLib;
    std::unique_ptr<File> file;
    auto* frames = ID3v2::FrameFactory::instance();
    switch (container) {
    case Container::Mp3: file = std::make_unique<MPEG::File>(stream, frames, false); break;
    case Container::Flac: file = std::make_unique<FLAC::File>(stream, frames, false); break;
    case Container::OggVorbis: file = std::make_unique<Ogg::Vorbis::File>(stream, false); break;
    case Container::Opus: file = std::make_unique<Ogg::Opus::File>(stream, false); break;
    case Container::Mp4: file = std::make_unique<MP4::File>(stream, false); break;
    case Container::Asf: file = std::make_unique<ASF::File>(stream, false); break;
    case Container::Wav: file = std::make_unique<RIFF::WAV::File>(stream, false); break;
    case Container::Aiff: file = std::make_unique<RIFF::AIFF::File>(stream, false); break;
    case Container::WavPack: file = std::make_unique<WavPack::File>(stream, false); break;
    case Container::Ape: file = std::make_unique<APE::File>(stream, false); break;
    case Container::Musepack: file = std::make_unique<MPC::File>(stream, false); break;
    case Container::Unknown: return nullptr;
    }
    // The constructors do not report failure themselves; a stream that does not parse as this
    // container shows up here.
    if (!file->isValid()) return nullptr;
    return file;
}

// Tries one family after another, a null tag meaning the next. Several values under one Xiph or
// ASF key give one entry each, which lets AlreadyTagged notice extras by count. Entries from maps
// come in key order.
std::vector<FoundTag> ReadOurTags(Container container, TagLib::File& file) {
    std::vector<FoundTag> found;
    if (TagLib::ID3v2::Tag* id3 = Id3Of(container, file, false)) return ReadId3(id3);
    if (TagLib::Ogg::XiphComment* xiph = XiphOf(container, file)) {
        for (const auto& [key, values] : xiph->fieldListMap())
            if (IsOurKey(Utf8(key)))
                for (const TagLib::String& v : values) found.push_back({Utf8(key), Utf8(v)});
        return found;
    }
    if (TagLib::APE::Tag* ape = ApeOf(container, file)) {
        // Uses the item's own key, since TagLib's map key is put in upper case and would hide the
        // spelling that AlreadyTagged compares.
        for (const auto& [key, item] : ape->itemListMap())
            if (IsOurKey(Utf8(item.key()))) found.push_back({Utf8(item.key()), Utf8(item.toString())});
        return found;
    }
    if (container == Container::Mp4) {
        auto* tag = static_cast<TagLib::MP4::File&>(file).tag();
        if (!tag) return found;
        for (const auto& [key, item] : tag->itemMap()) {
            const std::string k = Utf8(key);
            // The rfind from 0 tests for a prefix. The prefix must match exactly; only the name
            // after it is compared ignoring case.
            if (k.rfind(kMp4Freeform, 0) != 0 || !IsOurKey(k.substr(std::strlen(kMp4Freeform)))) continue;
            const TagLib::StringList values = item.toStringList();
            found.push_back({k, values.isEmpty() ? std::string() : Utf8(values.front())});
        }
        return found;
    }
    if (container == Container::Asf) {
        auto* tag = static_cast<TagLib::ASF::File&>(file).tag();
        if (!tag) return found;
        for (const auto& [key, attributes] : tag->attributeListMap())
            if (IsOurKey(Utf8(key)))
                for (const TagLib::ASF::Attribute& a : attributes) found.push_back({Utf8(key), Utf8(a.toString())});
    }
    return found;
}

// Compares without regard to order. TagFile uses it both to skip a needless write and to check the
// finished one, so a mismatch in spelling or value text matters twice.
bool AlreadyTagged(Container container, TagLib::File& file, const std::vector<TagValue>& tags,
                   const WriteStyle& style) {
    if (container == Container::Mp3 || container == Container::Wav || container == Container::Aiff) {
        TagLib::ID3v2::Tag* id3 = Id3Of(container, file, false);
        // With tags planned, a 2.3 tag when 2.4 is asked for counts as different, even if its
        // values match. With nothing planned the version is not looked at, so removal does not
        // rewrite a file merely to convert it.
        if (!tags.empty() && (!id3 || static_cast<int>(id3->header()->majorVersion()) != style.id3v2Version))
            return false;
    }
    const std::vector<FoundTag> found = ReadOurTags(container, file);
    // Equal counts, with every planned tag present, mean an exact match, because PlanGains gives
    // each key once. A doubled track gain makes three found against two planned, and the file is
    // written again.
    if (found.size() != tags.size()) return false;
    for (const TagValue& t : tags) {
        const std::string key = KeyInStyle(container, t.key, style);
        // Xiph keys are case-insensitive by definition; TagLib gives them in upper case.
        const bool anyCase = XiphOf(container, file) != nullptr;
        bool present = false;
        for (const FoundTag& f : found)
            present = present || ((anyCase ? strcasecmp(f.key.c_str(), key.c_str()) == 0 : f.key == key) &&
                                  f.value == t.value);
        if (!present) return false;
    }
    return true;
}

// Each family follows the same steps: collect our keys, remove them, add the planned tags, save.
// Collecting comes first because removing entries while walking a map would invalidate the
// iterator. An empty list of tags therefore only removes.
bool WriteOurTags(Container container, TagLib::File& file, const std::vector<TagValue>& tags,
                  const WriteStyle& style) {
    using namespace TagLib;
    // Any version other than 3 is written as 2.4.
    const auto id3Version = style.id3v2Version == 3 ? ID3v2::v3 : ID3v2::v4;
    switch (container) {
    case Container::Mp3: {
        auto& mp3 = static_cast<MPEG::File&>(file);
        // The save after this names only ID3v2, strips nothing, and does not copy values between
        // ID3v1 and ID3v2.
        WriteId3(mp3.ID3v2Tag(true), tags, style);
        // An ID3v1 tag (or an APE tag) is left exactly as it is.
        return mp3.save(MPEG::File::ID3v2, File::StripNone, id3Version, File::DoNotDuplicate);
    }
    case Container::Wav: {
        auto& wav = static_cast<RIFF::WAV::File&>(file);
        // AllTags in the save writes the INFO chunk's tags along with the ID3 chunk.
        WriteId3(wav.ID3v2Tag(), tags, style);
        return wav.save(RIFF::WAV::File::AllTags, File::StripNone, id3Version);
    }
    case Container::Aiff: {
        auto& aiff = static_cast<RIFF::AIFF::File&>(file);
        WriteId3(aiff.tag(), tags, style);
        return aiff.save(id3Version);
    }
    case Container::Flac:
    case Container::OggVorbis:
    case Container::Opus: {
        // Not null for these three containers, as XiphOf creates the FLAC comment when needed.
        Ogg::XiphComment* xiph = XiphOf(container, file);
        std::vector<String> ours;
        for (const auto& [key, values] : xiph->fieldListMap())
            if (IsOurKey(Utf8(key))) ours.push_back(key);
        for (const String& key : ours) xiph->removeFields(key);
        for (const TagValue& t : tags) xiph->addField(FromUtf8(KeyInStyle(container, t.key, style)), FromUtf8(t.value));
        return file.save();
    }
    case Container::WavPack:
    case Container::Ape:
    case Container::Musepack: {
        APE::Tag* ape = ApeOf(container, file);
        std::vector<String> ours;
        for (const auto& [key, item] : ape->itemListMap())
            if (IsOurKey(Utf8(key))) ours.push_back(key);
        for (const String& key : ours) ape->removeItem(key);
        for (const TagValue& t : tags) ape->addValue(FromUtf8(KeyInStyle(container, t.key, style)), FromUtf8(t.value));
        return file.save();
    }
    case Container::Mp4: {
        MP4::Tag* tag = static_cast<MP4::File&>(file).tag();
        std::vector<String> ours;
        for (const auto& [key, item] : tag->itemMap()) {
            const std::string k = Utf8(key);
            // The same test as in ReadOurTags; the two must agree, or a key could be reported but
            // not removed.
            if (k.rfind(kMp4Freeform, 0) == 0 && IsOurKey(k.substr(std::strlen(kMp4Freeform)))) ours.push_back(key);
        }
        for (const String& key : ours) tag->removeItem(key);
        // A list of one string makes a text item, the form ReadOurTags reads back.
        for (const TagValue& t : tags)
            tag->setItem(FromUtf8(KeyInStyle(container, t.key, style)), MP4::Item(StringList(FromUtf8(t.value))));
        return file.save();
    }
    case Container::Asf: {
        ASF::Tag* tag = static_cast<ASF::File&>(file).tag();
        std::vector<String> ours;
        for (const auto& [key, attributes] : tag->attributeListMap())
            if (IsOurKey(Utf8(key))) ours.push_back(key);
        for (const String& key : ours) tag->removeItem(key);
        for (const TagValue& t : tags)
            tag->setAttribute(FromUtf8(KeyInStyle(container, t.key, style)), ASF::Attribute(FromUtf8(t.value)));
        return file.save();
    }
    case Container::Unknown: break;
    }
    return false;
}

}  // namespace cli::tagging
