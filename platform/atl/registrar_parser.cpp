// The registration script's syntax: tokens are separated by white space, except that a string in
// single quotes is one token whatever it holds ('' stands for a quote inside it).
#include <strings.h>

#include <cctype>
#include <charconv>

#include "atl/registrar_script.h"

namespace platform::registrar {
namespace {

// Turns the text of a registration script into roots holding keys and values. The caller runs
// expand_replacements over the raw text first and passes the result to parse_script, which splits
// it into tokens and gives them to Parser, a recursive descent parser that looks one token ahead.
// A step that fails writes its message to the caller's error string and returns false, which the
// steps above pass straight up.
struct Token {
    std::string text;
    bool quoted = false;
    int line = 0;

    // A quoted token matches no keyword or punctuation, so a key can be named 'Delete' or 'val' by
    // quoting it. Unquoted words match in any case.
    bool is(const char* word) const { return !quoted && strcasecmp(text.c_str(), word) == 0; }
};

bool tokenize(std::string_view s, std::vector<Token>& out, std::string& error) {
    int line = 1;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        // Line breaks are counted here between tokens and again inside strings, so that messages
        // after a string of several lines still give the right line. The token itself keeps the
        // line it began on.
        if (c == '\n') ++line;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        Token t;
        t.line = line;
        if (c == '\'') {
            t.quoted = true;
            ++i;
            for (;;) {
                if (i >= s.size()) {
                    error = "line " + std::to_string(t.line) + ": string not closed";
                    return false;
                }
                if (s[i] == '\'') {
                    // A doubled quote is text and a single one ends the string: 'it''s' gives
                    // it's. The pair has to be tested first, or the string would end at its first
                    // half.
                    if (i + 1 < s.size() && s[i + 1] == '\'') {
                        t.text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (s[i] == '\n') ++line;
                t.text += s[i++];
            }
        } else {
            while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) t.text += s[i++];
        }
        // An unquoted token has run to the next white space, so a brace must stand apart: CLSID{
        // is one token. An empty quoted string is pushed too, as a token with no text.
        out.push_back(std::move(t));
    }
    return true;
}

struct RootName {
    const char* name;
    HKEY hive;
};
const RootName kRoots[] = {
    {"HKCR", HKEY_CLASSES_ROOT},        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKCU", HKEY_CURRENT_USER},        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKLM", HKEY_LOCAL_MACHINE},       {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKU", HKEY_USERS},                {"HKEY_USERS", HKEY_USERS},
};

class Parser {
public:
    Parser(std::vector<Token> tokens, std::string& error) : tokens_(std::move(tokens)), error_(error) {}

    bool script(std::vector<Root>& out) {
        while (!at_end()) {
            const Token& t = next();
            Root root{nullptr, {}};
            for (const RootName& r : kRoots)
                if (t.is(r.name)) root.hive = r.hive;
            if (!root.hive) return fail(t, "'" + t.text + "' is not a registry root");
            // No owner is passed, so a val directly under a root is refused: only a key can hold
            // named values.
            if (!expect_open(t.text) || !key_list(root.keys)) return false;
            out.push_back(std::move(root));
        }
        return true;
    }

private:
    bool at_end() const { return pos_ >= tokens_.size(); }
    // Does not check for the end, so callers test at_end first. The reference stays good because
    // tokens_ does not change once parsing has begun.
    const Token& next() { return tokens_[pos_++]; }
    const Token* peek() const { return at_end() ? nullptr : &tokens_[pos_]; }

    bool fail(const Token& at, const std::string& what) {
        error_ = "line " + std::to_string(at.line) + ": " + what;
        return false;
    }
    bool fail_at_end(const std::string& what) {
        error_ = "end of script: " + what;
        return false;
    }
    bool expect_open(const std::string& after) {
        if (at_end()) return fail_at_end("expected '{' after '" + after + "'");
        const Token& t = next();
        if (!t.is("{")) return fail(t, "expected '{' after '" + after + "', found '" + t.text + "'");
        return true;
    }
    // Refused as a name or as data, so that a forgotten name does not swallow the brace after it.
    // Only a token that is exactly one of these counts: {1234} is an ordinary name.
    static bool structural(const Token& t) { return t.is("{") || t.is("}") || t.is("="); }

    bool name(std::string& out, const std::string& what) {
        if (at_end()) return fail_at_end("expected " + what);
        const Token& t = next();
        if (structural(t)) return fail(t, "expected " + what + ", found '" + t.text + "'");
        out = t.text;
        return true;
    }

    // Keys and named values up to the closing brace of their block.
    bool key_list(std::vector<Key>& keys, Key* owner = nullptr) {
        for (;;) {
            if (at_end()) return fail_at_end("missing '}'");
            const Token& t = *peek();
            if (t.is("}")) {
                // Takes the brace that closes the block whose opening brace the caller has already
                // consumed.
                ++pos_;
                return true;
            }
            if (t.is("val")) {
                ++pos_;
                if (!owner) return fail(t, "a named value needs a key to hold it");
                Value v;
                if (!name(v.name, "a value name") || !assignment(v)) return false;
                owner->values.push_back(std::move(v));
                continue;
            }
            Key key;
            if (t.is("NoRemove")) key.flag = KeyFlag::NoRemove;
            if (t.is("ForceRemove")) key.flag = KeyFlag::ForceRemove;
            if (t.is("Delete")) key.flag = KeyFlag::Delete;
            // At most one flag word is taken; the token after it is the key's name, even if it
            // spells a flag again.
            if (key.flag != KeyFlag::None) ++pos_;
            if (!name(key.name, "a key name")) return false;
            // Both the default value and the block are optional, in this order; a key with neither
            // is complete after its name.
            if (const Token* eq = peek(); eq && eq->is("=")) {
                key.has_default = true;
                if (!assignment(key.default_value)) return false;
            }
            if (const Token* open = peek(); open && open->is("{")) {
                ++pos_;
                // The key being built owns the val entries of its block, and moves into the list
                // only when that block has been read.
                if (!key_list(key.subkeys, &key)) return false;
            }
            keys.push_back(std::move(key));
        }
    }

    // "= <type> <data>"
    bool assignment(Value& v) {
        if (at_end()) return fail_at_end("expected '='");
        const Token& eq = next();
        if (!eq.is("=")) return fail(eq, "expected '=', found '" + eq.text + "'");
        if (at_end()) return fail_at_end("expected a value type");
        const Token& type = next();
        if (at_end()) return fail_at_end("expected a value after '" + type.text + "'");
        const Token& data = next();
        if (structural(data)) return fail(data, "expected a value, found '" + data.text + "'");
        if (type.is("s")) {
            v.type = REG_SZ;
            v.data.assign(data.text.begin(), data.text.end());
            // The terminator is part of the stored data, as the registry keeps just the bytes
            // given: abc becomes 4 bytes.
            v.data.push_back(0);
            return true;
        }
        if (type.is("d")) return number(data, v);
        if (type.is("b")) return bytes(data, v);
        return fail(type, "unknown value type '" + type.text + "'");
    }

    bool number(const Token& t, Value& v) {
        std::string_view s = t.text;
        int base = 10;
        // The prefix is cut off here because from_chars does not accept it. A bare 0x is too short
        // to match, is read as decimal and fails at the x.
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            s.remove_prefix(2);
            base = 16;
        }
        DWORD n = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, base);
        // The end check refuses trailing characters, as in 12z. A value past 32 bits, such as
        // 4294967296, fails through ec, and a minus sign is refused because n is unsigned.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size())
            return fail(t, "'" + t.text + "' is not a 32-bit number");
        v.type = REG_DWORD;
        // Lowest byte first, as REG_DWORD is stored: 258 gives 02 01 00 00.
        v.data = {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
        return true;
    }

    bool bytes(const Token& t, Value& v) {
        auto hex = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const std::string& s = t.text;
        // Two digits make a byte, so 0AFF gives 0A FF. An empty quoted string passes and yields a
        // value with no bytes.
        if (s.size() % 2) return fail(t, "'" + s + "' has an odd number of hex digits");
        v.type = REG_BINARY;
        v.data.clear();
        for (size_t i = 0; i < s.size(); i += 2) {
            int hi = hex(s[i]), lo = hex(s[i + 1]);
            if (hi < 0 || lo < 0) return fail(t, "'" + s + "' is not hex bytes");
            v.data.push_back(static_cast<BYTE>(hi << 4 | lo));
        }
        return true;
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
    std::string& error_;
};

}  // namespace

// Replaces each %name% in one pass over the script; %% gives a single percent sign. Inserted text
// is not searched for further names, but it is tokenized with the rest, so an item meant for a
// quoted string needs its quotes doubled beforehand.
bool expand_replacements(std::string_view script, const Replacements& replacements, std::string& out,
                         std::string& error) {
    out.clear();
    out.reserve(script.size());
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] != '%') {
            out += script[i];
            continue;
        }
        size_t close = script.find('%', i + 1);
        if (close == std::string_view::npos) {
            error = "a '%' without its closing '%'";
            return false;
        }
        std::string_view name = script.substr(i + 1, close - i - 1);
        if (name.empty()) {
            out += '%';
        } else {
            const std::string* found = nullptr;
            // Names match in any case. The loop runs to the end of the list, so the pair added
            // last wins.
            for (const auto& [key, item] : replacements)
                if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) found = &item;
            if (!found) {
                error = "no replacement for %" + std::string(name) + "%";
                return false;
            }
            out += *found;
        }
        // Moves to the closing percent sign; the loop's own increment then steps past it.
        i = close;
    }
    return true;
}

bool parse_script(std::string_view script, std::vector<Root>& out, std::string& error) {
    std::vector<Token> tokens;
    if (!tokenize(script, tokens, error)) return false;
    // Parsed into a local list, so out keeps its former content when the script is refused.
    std::vector<Root> roots;
    if (!Parser(std::move(tokens), error).script(roots)) return false;
    out = std::move(roots);
    return true;
}

}  // namespace platform::registrar
