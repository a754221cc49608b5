/* The object key under which a media file's results are stored, and the file it names.

   The registry compares names without regard to case, so on a file system that tells case apart
   the raw path would give "Song.flac" and "song.flac" one object. The key therefore holds no
   letter whose case could be folded: every byte of the path that is an upper-case ASCII letter
   ('A'-'Z'), a '%' or a byte of 0x80 and above (any non-ASCII character, in UTF-8) is written as
   '%' and two lower-case hexadecimal digits; every other byte stays as it is.
     "/music/Été/Song.flac"  ->  "/music/%c3%89t%c3%a9/%53ong.flac"
   A path without such bytes is its own key. Where the file system itself folds case (Windows),
   the key is the path unchanged, as the file system sees one file under both spellings.

   Results stored before keys were derived this way have the raw path as their key; a name that
   InfogleanPathOfObjectKey refuses is such a path.

   C and C++; nothing to link. */
#ifndef INFOGLEAN_OBJECT_KEY_H
#define INFOGLEAN_OBJECT_KEY_H

#include <stddef.h>

/* Writes the key of the path into key (when capacity suffices, terminated) and returns the size
   the key needs, its terminator included. */
static inline size_t InfogleanObjectKeyOfPath(const char* path, char* key, size_t capacity) {
    static const char digits[] = "0123456789abcdef";
    size_t needed = 0;
    const char* p;
    for (p = path; *p; ++p) {
        unsigned char b = (unsigned char)*p;
#if defined(_WIN32)
        const int escaped = 0;
#else
        const int escaped = (b >= 'A' && b <= 'Z') || b == '%' || b >= 0x80;
#endif
        if (escaped) {
            if (needed + 3 < capacity) {
                key[needed] = '%';
                key[needed + 1] = digits[b >> 4];
                key[needed + 2] = digits[b & 0xF];
            }
            needed += 3;
        } else {
            if (needed + 1 < capacity) key[needed] = (char)b;
            needed += 1;
        }
    }
    if (needed < capacity) key[needed] = '\0';
    else if (capacity > 0) key[0] = '\0';
    return needed + 1;
}

/* Writes the path a key names into path (when capacity suffices, terminated) and returns the size
   it needs, its terminator included; 0 when the text is no key of this form (a raw path stored
   by an earlier version, with an upper-case letter, a non-ASCII byte or a stray '%'). */
static inline size_t InfogleanPathOfObjectKey(const char* key, char* path, size_t capacity) {
    size_t needed = 0;
    const char* k;
    for (k = key; *k; ++k) {
        unsigned char b = (unsigned char)*k;
#if !defined(_WIN32)
        if ((b >= 'A' && b <= 'Z') || b >= 0x80) return 0;
        if (b == '%') {
            int hi, lo;
            unsigned char h = (unsigned char)k[1], l = h ? (unsigned char)k[2] : 0;
            hi = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
            lo = l >= '0' && l <= '9' ? l - '0' : l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
            if (hi < 0 || lo < 0) return 0;
            b = (unsigned char)(hi << 4 | lo);
            /* Only what the key function escapes is ever escaped: one spelling per path. */
            if (!((b >= 'A' && b <= 'Z') || b == '%' || b >= 0x80)) return 0;
            k += 2;
        }
#endif
        if (needed + 1 < capacity) path[needed] = (char)b;
        ++needed;
    }
    if (needed < capacity) path[needed] = '\0';
    else if (capacity > 0) path[0] = '\0';
    return needed + 1;
}

#ifdef __cplusplus
#include <string>

inline std::string InfogleanObjectKey(const std::string& path) {
    std::string key(InfogleanObjectKeyOfPath(path.c_str(), nullptr, 0), '\0');
    InfogleanObjectKeyOfPath(path.c_str(), key.data(), key.size());
    key.pop_back();
    return key;
}

/* False when the text is no derived key (see InfogleanPathOfObjectKey). */
inline bool InfogleanPathOfKey(const std::string& key, std::string& path) {
    size_t size = InfogleanPathOfObjectKey(key.c_str(), nullptr, 0);
    if (size == 0) return false;
    path.assign(size, '\0');
    InfogleanPathOfObjectKey(key.c_str(), path.data(), path.size());
    path.pop_back();
    return true;
}
#endif

#endif
