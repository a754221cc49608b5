// The text of an INI file as lines, read and edited the way the profile functions do. Lines that an
// edit does not touch keep their bytes and their line ends, so a rewrite changes only what it must.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProfileText {
public:
    explicit ProfileText(std::string_view text);

    // The value of the first matching key in the first matching section, trimmed and unquoted.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Section names in file order, each name once.
    std::vector<std::string> section_names() const;
    // Key names of the first matching section in file order, each once; nullopt without the section.
    std::optional<std::vector<std::string>> key_names(std::string_view section) const;

    // Each edit answers whether the text changed.
    bool set_value(std::string_view section, std::string_view key, std::string_view value);
    bool delete_key(std::string_view section, std::string_view key);
    bool delete_section(std::string_view section);

    std::string text() const;

private:
    enum class Kind { Blank, Comment, Section, Key };
    struct Line {
        std::string text;  // without its line end
        std::string eol;   // "\r\n", "\n", "\r", or "" for a last line without one
        Kind kind = Kind::Blank;
        std::string name;   // section or key name, trimmed
        std::string value;  // a key's value, trimmed and unquoted
    };
    static Line parse_line(std::string text, std::string eol);
    // Index of the first header of that section, or npos; a section runs up to the next header.
    size_t find_section(std::string_view section) const;
    size_t section_end(size_t header) const;
    size_t find_key(size_t header, std::string_view key) const;

    std::vector<Line> lines_;
    std::string eol_;  // the file's own line end, used for lines an edit adds
};

}  // namespace platform
