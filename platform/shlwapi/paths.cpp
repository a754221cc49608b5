// Path helpers with Windows' rules, where '\' and '/' both separate components and "X:" is a drive.
#include <shlwapi.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool has_drive(const char* p) {
    return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
}

bool is_absolute(const char* p) { return is_sep(p[0]) || has_drive(p); }

// "\\server\share": a UNC path, whose root is the two separators.
bool is_unc(const char* p) { return is_sep(p[0]) && is_sep(p[1]); }

// Removes "." components and folds ".." with the component before it; the root stays.
std::string canonicalize(const std::string& path, char sep) {
    size_t root_len = 0;
    if (is_unc(path.c_str()))
        root_len = 2;
    else if (has_drive(path.c_str()))
        root_len = 2;
    if (!is_unc(path.c_str()) && root_len < path.size() && is_sep(path[root_len])) ++root_len;
    std::string root = path.substr(0, root_len);
    std::vector<std::string> parts;
    size_t i = root_len;
    while (i <= path.size()) {
        size_t j = i;
        while (j < path.size() && !is_sep(path[j])) ++j;
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = root;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += sep;
        out += parts[k];
    }
    if (out.empty()) out = path.empty() ? "" : std::string(1, sep);
    return out;
}

}  // namespace

LPSTR WINAPI PathFindFileNameA(LPCSTR pszPath) {
    if (!pszPath) return nullptr;
    const char* name = pszPath;
    for (const char* p = pszPath; *p; ++p)
        if ((is_sep(*p) || *p == ':') && p[1] && !is_sep(p[1])) name = p + 1;
    return const_cast<LPSTR>(name);
}

BOOL WINAPI PathIsFileSpecA(LPCSTR pszPath) {
    if (!pszPath) return FALSE;
    for (const char* p = pszPath; *p; ++p)
        if (is_sep(*p) || *p == ':') return FALSE;
    return TRUE;
}

BOOL WINAPI PathRemoveFileSpecA(LPSTR pszPath) {
    if (!pszPath || !*pszPath) return FALSE;
    char* p = pszPath;
    char* root_end = p;  // the root stays: "\\" of a UNC path, or a drive and its separator
    if (is_unc(p)) {
        root_end = p += 2;
    } else {
        if (has_drive(p)) p += 2;
        root_end = p;
        if (is_sep(*p)) root_end = ++p;
    }
    char* last_sep = nullptr;
    for (char* q = p; *q; ++q)
        if (is_sep(*q)) last_sep = q;
    char* cut = last_sep ? last_sep : root_end;
    if (*cut == '\0') return FALSE;  // nothing after the root
    *cut = '\0';
    return TRUE;
}

LPSTR WINAPI PathCombineA(LPSTR pszDest, LPCSTR pszDir, LPCSTR pszFile) {
    if (!pszDest) return nullptr;
    if (!pszDir && !pszFile) {
        pszDest[0] = '\0';
        return nullptr;
    }
    std::string dir = pszDir ? pszDir : "";
    std::string file = pszFile ? pszFile : "";
    char sep = (dir + file).find('/') != std::string::npos && (dir + file).find('\\') == std::string::npos ? '/' : '\\';
    std::string joined;
    if (!file.empty() && is_sep(file[0]) && !is_unc(file.c_str()) && has_drive(dir.c_str())) {
        joined = dir.substr(0, 2) + file;  // "\x" against a drive folder: the root of that drive
    } else if (!file.empty() && is_absolute(file.c_str())) {
        joined = file;
    } else {
        joined = dir;
        if (!joined.empty() && !file.empty() && !is_sep(joined.back())) joined += sep;
        joined += file;
    }
    std::string out = canonicalize(joined, sep);
    if (out.size() >= MAX_PATH) {
        pszDest[0] = '\0';
        return nullptr;
    }
    std::memcpy(pszDest, out.c_str(), out.size() + 1);
    return pszDest;
}
