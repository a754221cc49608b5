/*
 * Writes stored results as lines of JSON and reads such lines back into the same bytes. An export
 * is made of one header line, one line for each file and an end line with their number. A reader
 * calls Open first, which checks the header and remembers whether paths are relative, then Next
 * until it returns End or Error. The parsing helpers throw a Refusal at the first thing they
 * cannot accept, and Next turns it into an error text with the line number. ValueJson and
 * ParseValue mirror each other and must be changed together.
 */
#include "result_exchange.h"

#include <cstring>
#include <set>

#include "base64.h"
#include "com_client.h"
#include "result_views.h"

namespace cli {

namespace {

std::string Base64Of(const std::vector<BYTE>& bytes) { return EncodeBase64(bytes.data(), bytes.size()); }

// Text that JSON can carry goes as itself under `key`, anything else as base64 under key_base64.
void PutText(Json& object, const char* key, const std::string& text) {
    if (IsUtf8(text)) object[key] = text;
    else object[std::string(key) + "_base64"] = EncodeBase64(text);
}

Json ValueJson(const StoredValue& v) {
    Json out = Json::object();
    PutText(out, "name", v.name);
    // A stored value keeps its trailing NULs as a count apart from its data. Here they are put
    // back: "abc" with 2 terminators becomes the five bytes 61 62 63 00 00.
    std::vector<BYTE> exact = v.data;
    exact.insert(exact.end(), v.terminators, 0);
    switch (v.registryType) {
    case REG_SZ: {
        out["type"] = "string";
        std::string text(v.data.begin(), v.data.end());
        // The readable form is used just where ParseValue can rebuild the bytes from it, as it
        // adds exactly one NUL. A string with no or two terminators, with a NUL inside or with
        // bytes that are not UTF-8 goes as base64.
        if (v.terminators == 1 && IsUtf8(text) && text.find('\0') == std::string::npos) out["value"] = text;
        else out["base64"] = Base64Of(exact);
        break;
    }
    case REG_DWORD:
        out["type"] = "number";
        // The registry does not force a REG_DWORD to hold four bytes; one of another length keeps
        // its bytes as base64.
        if (v.data.size() == sizeof(DWORD)) out["value"] = v.Number();
        else out["base64"] = Base64Of(exact);
        break;
    case REG_BINARY:
        out["type"] = "binary";
        out["base64"] = Base64Of(exact);
        break;
    default:
        out["type"] = "other";
        // Without the type number the reader could not store the value under its own type again.
        out["regtype"] = v.registryType;
        out["base64"] = Base64Of(exact);
        break;
    }
    return out;
}

// Why a line is refused, thrown inside this file only and turned into the reader's error.
struct Refusal {
    std::string what;
};

// The reference points into `object`, which must live as long as it is used.
const Json& Member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw Refusal{std::string("\"") + key + "\" is missing"};
    return *it;
}

const std::string& StringMember(const Json& object, const char* key) {
    const Json& member = Member(object, key);
    if (!member.is_string()) throw Refusal{std::string("\"") + key + "\" is not a string"};
    return member.get_ref<const std::string&>();
}

std::vector<uint8_t> Base64Member(const Json& object, const char* key) {
    std::vector<uint8_t> bytes;
    if (!DecodeBase64(StringMember(object, key), bytes)) throw Refusal{std::string("\"") + key + "\" is not base64"};
    return bytes;
}

// key, or key_base64 for bytes that are not UTF-8.
std::string TextMember(const Json& object, const char* key) {
    const std::string encoded = std::string(key) + "_base64";
    // The base64 form wins when both keys are there.
    if (object.contains(encoded)) {
        std::vector<uint8_t> bytes = Base64Member(object, encoded.c_str());
        return std::string(bytes.begin(), bytes.end());
    }
    return StringMember(object, key);
}

StoredValue ParseValue(const Json& in) {
    if (!in.is_object()) throw Refusal{"a value is not an object"};
    StoredValue v;
    v.name = TextMember(in, "name");
    // Registry calls take a name as NUL-terminated text, so a NUL inside would cut it short, and
    // an empty name would mean the key's default value.
    if (v.name.empty() || v.name.find('\0') != std::string::npos) throw Refusal{"a value has an empty name or one with a NUL"};
    const std::string& type = StringMember(in, "type");
    // For strings and numbers "base64" takes precedence over "value"; the binary and other types
    // have no second form and require it.
    const bool exact = in.contains("base64");
    std::vector<uint8_t> bytes;
    if (exact) bytes = Base64Member(in, "base64");
    if (type == "string") {
        v.registryType = REG_SZ;
        v.type = VNVALUETYPE_STRING;
        if (!exact) {
            const std::string& text = StringMember(in, "value");
            bytes.assign(text.begin(), text.end());
            // The one terminator that the readable form leaves out; the loop below moves it into
            // the count.
            bytes.push_back(0);
        }
        v.data = std::move(bytes);
        // Splits the bytes as ValueJson expects them: 61 00 00 becomes the data 61 with 2
        // terminators. When the count reaches 255, further NULs stay in the data, so the total
        // number of bytes is unchanged.
        for (; !v.data.empty() && v.data.back() == 0 && v.terminators < 255; ++v.terminators) v.data.pop_back();
    } else if (type == "number") {
        v.registryType = REG_DWORD;
        v.type = VNVALUETYPE_DWORD;
        if (!exact) {
            const Json& number = Member(in, "value");
            // Negative numbers and fractions fail the first test. The range must be checked before
            // the cast, which would turn 4294967296 into 0.
            if (!number.is_number_unsigned() || number.get<uint64_t>() > 0xFFFFFFFFull)
                throw Refusal{"value " + v.name + " is not a number from 0 to 4294967295"};
            DWORD n = static_cast<DWORD>(number.get<uint64_t>());
            bytes.resize(sizeof n);
            std::memcpy(bytes.data(), &n, sizeof n);
        }
        v.data = std::move(bytes);
    } else if (type == "binary" || type == "other") {
        if (!exact) throw Refusal{"value " + v.name + " has no \"base64\""};
        v.registryType = REG_BINARY;
        v.type = VNVALUETYPE_BINARY;
        if (type == "other") {
            const Json& regtype = Member(in, "regtype");
            if (!regtype.is_number_unsigned() || regtype.get<uint64_t>() > 0xFFFFFFFFull)
                throw Refusal{"value " + v.name + " has no registry type"};
            v.registryType = static_cast<DWORD>(regtype.get<uint64_t>());
            // The registry type is kept as given, while the value type is set to unknown, whatever
            // number "regtype" holds.
            v.type = VNVALUETYPE_UNKNOWN;
        }
        v.data = std::move(bytes);
    } else {
        throw Refusal{"value " + v.name + " has the unknown type \"" + type + "\""};
    }
    return v;
}

bool ParseClsid(const std::string& text, CLSID& clsid) {
    // Two braces, 32 hex digits and 4 hyphens make 38 characters.
    if (text.size() != 38) return false;
    std::u16string wide(text.begin(), text.end());
    // Writing the CLSID out again and comparing lets through a single spelling for each one. The
    // search for duplicates in ParseFile compares texts and relies on this: otherwise the same
    // CLSID in other letter case would pass as a second acquirer.
    return SUCCEEDED(CLSIDFromString(reinterpret_cast<LPCOLESTR>(wide.c_str()), &clsid)) && GuidText(clsid) == text;
}

ExchangedFile ParseFile(const Json& in, bool relative) {
    ExchangedFile file;
    file.path = TextMember(in, "path");
    if (file.path.empty()) throw Refusal{"the path is empty"};
    // True when path and header disagree: "/a/b" in a relative export gives true == true, "a/b" in
    // an absolute one gives false == false.
    if ((file.path[0] == '/') == relative)
        throw Refusal{"the path \"" + file.path + "\" is not " + (relative ? "relative" : "absolute") +
                      " as the header says"};
    // Looks for ".." as a whole path component, so a name such as "a..b" passes. "a/../b" is
    // refused too, though it would stay below the root.
    if (relative && (file.path.find("/../") != std::string::npos || file.path.rfind("../", 0) == 0 || file.path == ".."))
        throw Refusal{"the path \"" + file.path + "\" leads out of the root"};
    // The key must be there even when the file had no stamp; null says so, while a missing key is
    // an error.
    const Json& stamp = Member(in, "stamp");
    if (!stamp.is_null()) {
        if (!stamp.is_object()) throw Refusal{"\"stamp\" is not an object"};
        file.stamp = FileStamp{StringMember(stamp, "size"), StringMember(stamp, "modified")};
    }
    const Json& acquirers = Member(in, "acquirers");
    if (!acquirers.is_array()) throw Refusal{"\"acquirers\" is not a list"};
    // Holds the CLSIDs of this one file; the same acquirer may come again on another file's line.
    std::set<std::string> seen;
    for (const Json& a : acquirers) {
        if (!a.is_object()) throw Refusal{"an acquirer is not an object"};
        ExchangedResults results;
        const std::string& clsid = StringMember(a, "clsid");
        if (!ParseClsid(clsid, results.clsid)) throw Refusal{"\"" + clsid + "\" is not a CLSID"};
        if (!seen.insert(clsid).second) throw Refusal{"the acquirer " + clsid + " comes twice"};
        results.name = StringMember(a, "name");
        const Json& values = Member(a, "values");
        if (!values.is_array()) throw Refusal{"\"values\" is not a list"};
        for (const Json& v : values) results.results.values.push_back(ParseValue(v));
        file.acquirers.push_back(std::move(results));
    }
    return file;
}

}  // namespace

std::string ExportHeaderLine(bool relative) {
    return JsonLine({{"format", kExportFormatName},
                     {"version", kExportFormatVersion},
                     {"paths", relative ? "relative" : "absolute"}});
}

std::string ExportFileLine(const ExchangedFile& file) {
    Json line = Json::object();
    PutText(line, "path", file.path);
    // An empty Json is null, which ParseFile reads back as no stamp.
    line["stamp"] = file.stamp ? Json{{"size", file.stamp->size}, {"modified", file.stamp->modified}} : Json();
    Json acquirers = Json::array();
    for (const ExchangedResults& a : file.acquirers) {
        Json values = Json::array();
        for (const StoredValue& v : a.results.values) values.push_back(ValueJson(v));
        acquirers.push_back({{"clsid", GuidText(a.clsid)}, {"name", a.name}, {"values", std::move(values)}});
    }
    line["acquirers"] = std::move(acquirers);
    return JsonLine(line);
}

// The number must be that of the file lines written, as Next compares it with the lines it has
// read.
std::string ExportEndLine(size_t files) { return JsonLine({{"end", true}, {"files", files}}); }

bool ExportReader::ReadLine(std::string& line) {
    if (!std::getline(m_in, line)) return false;
    // Counted after a successful read, so this is the number of the last line read, starting at 1.
    ++m_line;
    return true;
}

bool ExportReader::Open(const std::string& path, std::string& error) {
    m_in.open(path, std::ios::binary);
    if (!m_in) {
        error = std::strerror(errno);
        return false;
    }
    std::string line;
    if (!ReadLine(line)) {
        error = "empty: not an export";
        return false;
    }
    // With exceptions turned off, text that is not JSON gives a discarded value, which is tested
    // first below.
    Json header = Json::parse(line, nullptr, false);
    if (header.is_discarded() || !header.is_object() || header.value("format", "") != kExportFormatName) {
        error = "line 1: not an infoglean results export (no \"format\":\"" + std::string(kExportFormatName) + "\")";
        return false;
    }
    // On a header without "version" this adds a null member, so the error then reads "format
    // version null".
    const Json& version = header["version"];
    if (!version.is_number_integer() || version.get<int64_t>() != kExportFormatVersion) {
        error = "line 1: format version " + version.dump() + ", but this infoglean reads version " +
                std::to_string(kExportFormatVersion) + " (import it with the infoglean that made it)";
        return false;
    }
    const std::string paths = header.value("paths", "");
    if (paths != "absolute" && paths != "relative") {
        error = "line 1: \"paths\" is neither \"absolute\" nor \"relative\"";
        return false;
    }
    m_relative = paths == "relative";
    return true;
}

ExportReader::Step ExportReader::Next(ExchangedFile& file, std::string& error) {
    std::string line;
    if (!ReadLine(line)) {
        // No line was read, so the error names the one that should have come next.
        error = "line " + std::to_string(m_line + 1) + ": the export ends without its last line: truncated";
        return Step::Error;
    }
    const std::string where = "line " + std::to_string(m_line) + ": ";
    if (m_in.eof()) {  // no newline after it: cut off, however well it parses
        error = where + "the line is cut off (no line end): truncated";
        return Step::Error;
    }
    Json in = Json::parse(line, nullptr, false);
    if (in.is_discarded() || !in.is_object()) {
        error = where + "not a JSON object (damaged or cut off)";
        return Step::Error;
    }
    try {
        if (in.contains("end")) {
            const Json& count = Member(in, "files");
            // A file line that was refused is not in m_files. A caller that read on after an error
            // would therefore fail here as well, even if the end line is right.
            if (!count.is_number_unsigned() || count.get<uint64_t>() != m_files)
                throw Refusal{"the last line counts " + count.dump() + " files, but " + std::to_string(m_files) +
                              " came before it: damaged"};
            // Even an empty line counts as more. The message carries two numbers: the end line's
            // in front and that of the surplus line in brackets.
            if (ReadLine(line)) throw Refusal{"there is more after the last line (line " + std::to_string(m_line) + ")"};
            return Step::End;
        }
        // ParseFile builds its result apart and throws before the assignment, so on an error the
        // caller's `file` keeps what it held.
        file = ParseFile(in, m_relative);
        ++m_files;
        return Step::File;
    } catch (const Refusal& r) {
        error = where + r.what;
    } catch (const Json::exception& e) {
        error = where + e.what();
    }
    return Step::Error;
}

}  // namespace cli
