// Reading the translation data files: keys.txt (one English key a line) and
// the per-language files ("English key<TAB>translation" lines). Shared by the
// build step that makes the table and by the tests that check the files, so
// both read the data the same way. Standard library only.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace translationfile {

struct Entry {
    int line = 0;  // 1-based
    std::string key;
    std::string text;  // empty in keys.txt and for "not translated"
};

struct Problem {
    int line = 0;
    std::string message;
};

struct Contents {
    std::vector<Entry> entries;
    std::vector<Problem> problems;
};

inline bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Undoes the escapes \n, \t and \\. Any other backslash sequence is kept as
// it stands and makes the result false.
inline bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    bool ok = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == 'n') {
            out += '\n';
        } else if (next == 't') {
            out += '\t';
        } else if (next == '\\') {
            out += '\\';
        } else {
            out += '\\';
            ok = false;
            continue;  // the next character is read as itself
        }
        ++i;
    }
    return ok;
}

namespace detail {

inline void CheckRawField(std::string_view field, int line, const char* what,
                          std::vector<Problem>& problems) {
    for (const char c : field) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            problems.push_back({line, std::string("control character in the ") + what +
                                          " (tabs and line breaks must be escaped)"});
            return;
        }
    }
}

// Splits into lines; a last line without its line break still counts.
inline std::vector<std::string_view> SplitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace detail

// keys.txt: every line is one key.
inline Contents ParseKeys(std::string_view bytes) {
    Contents result;
    int line = 0;
    for (const std::string_view raw : detail::SplitLines(bytes)) {
        ++line;
        Entry entry;
        entry.line = line;
        detail::CheckRawField(raw, line, "key", result.problems);
        if (!Unescape(raw, entry.key)) result.problems.push_back({line, "unknown escape in the key"});
        if (entry.key.empty()) result.problems.push_back({line, "empty key"});
        result.entries.push_back(std::move(entry));
    }
    return result;
}

// A language file. A line without a tab gives no entry; everything after the
// first tab is the translation.
inline Contents ParseTranslations(std::string_view bytes) {
    Contents result;
    int line = 0;
    for (const std::string_view raw : detail::SplitLines(bytes)) {
        ++line;
        const size_t tab = raw.find('\t');
        if (tab == std::string_view::npos) {
            result.problems.push_back({line, "no tab between key and translation"});
            continue;
        }
        Entry entry;
        entry.line = line;
        const std::string_view key = raw.substr(0, tab);
        const std::string_view text = raw.substr(tab + 1);
        detail::CheckRawField(key, line, "key", result.problems);
        detail::CheckRawField(text, line, "translation", result.problems);
        if (!Unescape(key, entry.key)) result.problems.push_back({line, "unknown escape in the key"});
        if (!Unescape(text, entry.text))
            result.problems.push_back({line, "unknown escape in the translation"});
        result.entries.push_back(std::move(entry));
    }
    return result;
}

}  // namespace translationfile
