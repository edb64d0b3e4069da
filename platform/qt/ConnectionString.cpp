#include "platform/ConnectionString.h"

#include "platform/AsciiText.h"
#include "platform/LegacyText.h"

ConnectionString ConnectionString::Parse(std::string_view text) {
    ConnectionString result;
    size_t i = 0;
    while (i < text.size()) {
        // The key runs to "=" (or to ";" for a pair without a value, which is skipped).
        const size_t keyStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ';')
            ++i;
        const std::string key = LegacyText::Trim(text.substr(keyStart, i - keyStart));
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
            result.Set(key, value);
    }
    return result;
}

std::string ConnectionString::Get(std::string_view key) const {
    for (const auto& [k, v] : FItems)
        if (SameAsciiText(k, key))
            return v;
    return std::string();
}

bool ConnectionString::Has(std::string_view key) const {
    for (const auto& item : FItems)
        if (SameAsciiText(item.first, key))
            return true;
    return false;
}

void ConnectionString::Set(std::string_view key, const std::string& value) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        if (SameAsciiText(it->first, key)) {
            if (value.empty())
                FItems.erase(it);
            else
                it->second = value;
            return;
        }
    }
    if (!value.empty())
        FItems.emplace_back(std::string(key), value);
}

std::string ConnectionString::ToString() const {
    std::string text;
    for (const auto& [key, value] : FItems) {
        if (!text.empty())
            text += ';';
        text += key;
        text += '=';
        const bool quote = value.find_first_of(";\"'") != std::string::npos ||
                           static_cast<unsigned char>(value.front()) <= ' ' ||
                           static_cast<unsigned char>(value.back()) <= ' ';
        if (!quote) {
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
