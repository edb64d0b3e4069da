#include "platform/ConnectionString.h"

#include "platform/LegacyText.h"

#include <algorithm>

std::string ConnectionString::FoldKey(std::string_view key) {
    std::string folded(key);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

void ConnectionString::Reindex() {
    FIndex.clear();
    FIndex.reserve(FItems.size());
    for (size_t i = 0; i < FItems.size(); ++i)
        FIndex.emplace(FoldKey(FItems[i].first), i);
}

ConnectionString ConnectionString::Parse(std::string_view text) {
    // The pairs go straight into the result as Set would put them, but a removed key only
    // leaves a gap (an empty value) that is closed once at the end, so a text of many keys is
    // read in linear time. The list and its index are sized once for the most pairs the text
    // can hold and are the result's own: no second copy of them is made.
    ConnectionString result;
    auto& items = result.FItems;
    auto& index = result.FIndex;
    const size_t most = static_cast<size_t>(std::count(text.begin(), text.end(), ';')) + 1;
    items.reserve(most);
    index.reserve(most);
    bool gaps = false;
    auto set = [&](std::string&& key, std::string&& value) {
        std::string folded = FoldKey(key);
        const auto found = index.find(folded);
        if (found != index.end()) {
            items[found->second].second = std::move(value);
            if (items[found->second].second.empty()) {
                index.erase(found);
                gaps = true;
            }
        } else if (!value.empty()) {
            index.emplace(std::move(folded), items.size());
            items.emplace_back(std::move(key), std::move(value));
        }
    };
    size_t i = 0;
    while (i < text.size()) {
        // The key runs to "=" (or to ";" for a pair without a value, which is skipped).
        const size_t keyStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ';')
            ++i;
        if (i >= text.size() || text[i] == ';') {
            ++i;
            continue;
        }
        std::string key = LegacyText::Trim(text.substr(keyStart, i - keyStart));
        ++i; // "="
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        std::string value;
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const char quote = text[i++];
            while (i < text.size()) {
                if (text[i] == quote) {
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
            while (i < text.size() && text[i] != ';') // anything after the closing quote
                ++i;
        } else {
            const size_t valueStart = i;
            while (i < text.size() && text[i] != ';')
                ++i;
            value = LegacyText::Trim(text.substr(valueStart, i - valueStart));
        }
        ++i; // ";"
        if (!key.empty())
            set(std::move(key), std::move(value));
    }
    if (gaps) {
        std::erase_if(items, [](const auto& item) { return item.second.empty(); });
        result.Reindex();
    }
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
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(found->second));
            Reindex();
        } else {
            FItems[found->second].second = value;
        }
        return;
    }
    if (!value.empty()) {
        FIndex.emplace(FoldKey(key), FItems.size());
        FItems.emplace_back(std::string(key), value);
    }
}

namespace {

bool NeedsQuotes(const std::string& value) {
    return value.find_first_of(";\"'") != std::string::npos ||
           static_cast<unsigned char>(value.front()) <= ' ' ||
           static_cast<unsigned char>(value.back()) <= ' ';
}

} // namespace

std::string ConnectionString::ToString() const {
    // Measured first, so the text is allocated once.
    size_t size = 0;
    for (const auto& [key, value] : FItems) {
        size += key.size() + value.size() + 2;
        if (NeedsQuotes(value))
            size += 2 + static_cast<size_t>(std::count(value.begin(), value.end(), '"'));
    }
    std::string text;
    text.reserve(size);
    for (const auto& [key, value] : FItems) {
        if (!text.empty())
            text += ';';
        text += key;
        text += '=';
        if (!NeedsQuotes(value)) {
            text += value;
            continue;
        }
        text += '"';
        for (char c : value) {
            if (c == '"')
                text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}
