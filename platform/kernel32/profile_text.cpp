/*
 * Parses INI text once into a list of lines, each holding its raw bytes beside the name and value
 * read from them. Lookups scan that list and compare names without regard to ASCII case. Edits
 * replace, insert or erase whole lines, and text() joins what remains. Nothing is indexed, so a
 * position found by a search holds only until the next insert or erase before it.
 */
#include "kernel32/profile_text.h"

#include <strings.h>


namespace platform {
namespace {

constexpr size_t npos = std::string::npos;

std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Strips one matching pair only: "'a'" in double quotes keeps its single quotes, and a lone quote
// character is left as it is.
std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The first spelling met is the one kept: "Key" followed by "KEY" lists just "Key".
void add_once(std::vector<std::string>& names, const std::string& name) {
    if (name.empty()) return;
    for (const std::string& n : names)
        if (same_name(n, name)) return;
    names.push_back(name);
}

}  // namespace

ProfileText::ProfileText(std::string_view text) {
    // A line ends at CR LF, LF or a CR alone; each line keeps the end it had.
    size_t pos = 0;
    // Text that ends in a line end yields no extra empty line: "a\r\nb" gives "a" with "\r\n" and
    // "b" with "", and "a\n" gives one line.
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == npos) {
            lines_.push_back(parse_line(std::string(text.substr(pos)), ""));
            break;
        }
        size_t eol_length = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
        lines_.push_back(parse_line(std::string(text.substr(pos, end - pos)), std::string(text.substr(end, eol_length))));
        pos = end + eol_length;
    }
    // New lines follow the file's first line end; a new file gets Windows' CR LF.
    eol_ = "\r\n";
    for (const Line& l : lines_)
        if (!l.eol.empty()) {
            eol_ = l.eol;
            break;
        }
}

ProfileText::Line ProfileText::parse_line(std::string text, std::string eol) {
    Line line;
    line.text = std::move(text);
    line.eol = std::move(eol);
    // t is a view into line.text, so it can only be taken once the text has been moved to its
    // final place.
    std::string_view t = trim(line.text);
    if (t.empty()) {
        line.kind = Kind::Blank;
    } else if (t.front() == ';') {
        line.kind = Kind::Comment;
    } else if (t.front() == '[') {
        line.kind = Kind::Section;
        size_t close = t.find(']');
        // For "[ab]" close is 3, so two characters are taken from index 1. Without a ']' the rest
        // of the line is the name, and anything after the ']' is ignored here.
        line.name = trim(t.substr(1, close == npos ? npos : close - 1));
    } else {
        // A line without '=' is a key without a value.
        line.kind = Kind::Key;
        size_t eq = t.find('=');
        line.name = trim(t.substr(0, eq));
        // Only the first '=' splits, so "a=b=c" has the value "b=c".
        if (eq != npos) line.value = unquote(trim(t.substr(eq + 1)));
    }
    return line;
}

size_t ProfileText::find_section(std::string_view section) const {
    section = trim(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && same_name(lines_[i].name, section)) return i;
    return npos;
}

// header must be a valid index, not npos, which would wrap round to 0. For the last section the
// result is lines_.size().
size_t ProfileText::section_end(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Section) ++i;
    return i;
}

size_t ProfileText::find_key(size_t header, std::string_view key) const {
    key = trim(key);
    // A line such as "=x" parses to a key with an empty name; this keeps an empty key from
    // matching it.
    if (key.empty()) return npos;
    for (size_t i = header + 1, end = section_end(header); i < end; ++i)
        if (lines_[i].kind == Kind::Key && same_name(lines_[i].name, key)) return i;
    return npos;
}

std::optional<std::string> ProfileText::value(std::string_view section, std::string_view key) const {
    size_t header = find_section(section);
    if (header == npos) return std::nullopt;
    size_t k = find_key(header, key);
    if (k == npos) return std::nullopt;
    return lines_[k].value;
}

std::vector<std::string> ProfileText::section_names() const {
    std::vector<std::string> names;
    for (const Line& l : lines_)
        if (l.kind == Kind::Section) add_once(names, l.name);
    return names;
}

std::optional<std::vector<std::string>> ProfileText::key_names(std::string_view section) const {
    size_t header = find_section(section);
    // A missing section gives nullopt, while one that is present without keys gives an empty list,
    // so callers can tell them apart.
    if (header == npos) return std::nullopt;
    std::vector<std::string> names;
    for (size_t i = header + 1, end = section_end(header); i < end; ++i)
        if (lines_[i].kind == Kind::Key) add_once(names, lines_[i].name);
    return names;
}

bool ProfileText::set_value(std::string_view section, std::string_view key, std::string_view value) {
    section = trim(section);
    key = trim(key);
    size_t header = find_section(section);
    if (header == npos) {
        // A last line without a line end would otherwise run together with the new header.
        if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = eol_;
        lines_.push_back(parse_line("[" + std::string(section) + "]", eol_));
        lines_.push_back(parse_line(std::string(key) + "=" + std::string(value), eol_));
        return true;
    }
    if (size_t k = find_key(header, key); k != npos) {
        // The key keeps the spelling it has in the file, but spaces around '=' go: "Key = 1" set
        // to 1 becomes "Key=1" and counts as a change. The value is written as given, quotes
        // included, and parse_line derives the unquoted form again.
        std::string text = lines_[k].name + "=" + std::string(value);
        if (text == lines_[k].text) return false;
        lines_[k] = parse_line(std::move(text), lines_[k].eol);
        return true;
    }
    // A new key goes after the section's last non-blank line, before the blank lines that part it
    // from the next section.
    size_t last = header;
    for (size_t i = header + 1, end = section_end(header); i < end; ++i)
        if (lines_[i].kind != Kind::Blank) last = i;
    // Only the file's last line can lack a line end, and it needs one before another line follows
    // it.
    if (lines_[last].eol.empty()) lines_[last].eol = eol_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1),
                  parse_line(std::string(key) + "=" + std::string(value), eol_));
    return true;
}

bool ProfileText::delete_key(std::string_view section, std::string_view key) {
    size_t header = find_section(section);
    if (header == npos) return false;
    bool changed = false;
    // Removes duplicates too, since a later one would otherwise become the value that lookups
    // find. Each erase shifts the lines behind it, hence the new search; header stays valid
    // because keys lie after it.
    for (size_t k; (k = find_key(header, key)) != npos; changed = true)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k));
    return changed;
}

bool ProfileText::delete_section(std::string_view section) {
    bool changed = false;
    // Sections of the same name may occur more than once, and all go, together with the comments
    // and blank lines up to the next header.
    for (size_t header; (header = find_section(section)) != npos; changed = true)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(section_end(header)));
    return changed;
}

// Without an edit this gives back the parsed input byte for byte.
std::string ProfileText::text() const {
    std::string out;
    for (const Line& l : lines_) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

}  // namespace platform
