/*
 * Reads and writes "key=value;key=value" texts. FItems keeps the pairs in the order they were
 * first set, and FIndex maps each ASCII-folded key to its position, so lookups ignore case. An
 * empty value means the key is absent: Set and Parse remove the key instead of storing it.
 * ToString quotes values so that Parse reads them back the same.
 */
#include "platform/ConnectionString.h"

#include "platform/LegacyText.h"

#include <algorithm>

// Only ASCII A–Z are lowered and every other byte stays as it is, so "Key" and "KEY" share one
// index entry.
std::string ConnectionString::FoldKey(std::string_view key) {
    std::string folded(key);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Positions shift after an erase, so the whole map is rebuilt from FItems.
void ConnectionString::Reindex() {
    FIndex.clear();
    FIndex.reserve(FItems.size());
    for (size_t i = 0; i < FItems.size(); ++i)
        FIndex.emplace(FoldKey(FItems[i].first), i);
}

ConnectionString ConnectionString::Parse(std::string_view text) {
    // The pairs are set as Set would, but a removed key only leaves a gap (an empty value)
    // that is closed once at the end, so a text of many keys is read in linear time.
    // Sized once for the most pairs the text can hold, so neither grows while it is read.
    const size_t most = static_cast<size_t>(std::count(text.begin(), text.end(), ';')) + 1;
    std::vector<std::pair<std::string, std::string>> items;
    items.reserve(most);
    std::unordered_map<std::string, size_t> index;
    index.reserve(most);
    auto set = [&](const std::string& key, std::string&& value) {
        std::string folded = FoldKey(key);
        const auto found = index.find(folded);
        if (found != index.end()) {
            items[found->second].second = std::move(value);
            // A cleared key stays in items as a gap, and setting it again appends at the end.
            // "a=1;a=;a=2" leaves one pair, a=2, in position 1.
            if (items[found->second].second.empty())
                index.erase(found);
        } else if (!value.empty()) {
            index.emplace(std::move(folded), items.size());
            items.emplace_back(key, std::move(value));
        }
    };
    size_t i = 0;
    while (i < text.size()) {
        // The key runs to "=" (or to ";" for a pair without a value, which is skipped).
        const size_t keyStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ';')
            ++i;
        const std::string key = LegacyText::Trim(text.substr(keyStart, i - keyStart));
        // A key with no '=' before the next ';' or the end is dropped along with it.
        if (i >= text.size() || text[i] == ';') {
            ++i;
            continue;
        }
        ++i; // "="
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        std::string value;
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const char quote = text[i++];
            while (i < text.size()) {
                if (text[i] == quote) {
                    // A doubled quote inside quotes stands for one, so 'it''s' reads as it's.
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            // Text after the closing quote is discarded, so "a='x' y;" gives x.
            while (i < text.size() && text[i] != ';') // anything after the closing quote
                ++i;
        } else {
            const size_t valueStart = i;
            while (i < text.size() && text[i] != ';')
                ++i;
            value = LegacyText::Trim(text.substr(valueStart, i - valueStart));
        }
        ++i; // ";"
        // A pair with an empty key, such as "=v", is dropped.
        if (!key.empty())
            set(key, std::move(value));
    }
    ConnectionString result;
    result.FItems.reserve(items.size());
    for (auto& item : items)
        if (!item.second.empty())
            result.FItems.push_back(std::move(item));
    result.Reindex();
    return result;
}

std::string ConnectionString::Get(std::string_view key) const {
    const auto found = FIndex.find(FoldKey(key));
    return found != FIndex.end() ? FItems[found->second].second : std::string();
}

bool ConnectionString::Has(std::string_view key) const {
    return FIndex.count(FoldKey(key)) != 0;
}

void ConnectionString::Set(std::string_view key, const std::string& value) {
    const auto found = FIndex.find(FoldKey(key));
    if (found != FIndex.end()) {
        if (value.empty()) {
            // Erasing moves later items down, which is why the index is rebuilt. Each removal
            // costs time linear in the pair count.
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(found->second));
            Reindex();
        } else {
            FItems[found->second].second = value;
        }
        return;
    }
    if (!value.empty()) {
        // The key keeps the spelling given on first insert, and ToString writes that spelling.
        FIndex.emplace(FoldKey(key), FItems.size());
        FItems.emplace_back(std::string(key), value);
    }
}

std::string ConnectionString::ToString() const {
    std::string text;
    for (const auto& [key, value] : FItems) {
        if (!text.empty())
            text += ';';
        text += key;
        text += '=';
        // FItems never holds an empty value, so front and back are defined. Leading or trailing
        // bytes at or below a space are quoted because Parse trims unquoted values.
        const bool quote = value.find_first_of(";\"'") != std::string::npos ||
                           static_cast<unsigned char>(value.front()) <= ' ' ||
                           static_cast<unsigned char>(value.back()) <= ' ';
        if (!quote) {
            text += value;
            continue;
        }
        text += '"';
        for (char c : value) {
            // Each " is doubled, so a"b is written as "a""b", which Parse reads back as a"b.
            if (c == '"')
                text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}
