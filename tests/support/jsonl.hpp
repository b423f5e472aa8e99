// Just enough JSON-lines reading for the recorded navigation data: flat
// objects whose fields are strings or numbers.
#pragma once

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qeltest {

class JsonLine {
public:
    explicit JsonLine(std::string text) : t_(std::move(text)) {}

    std::optional<std::string> str(const std::string& key) const {
        const std::size_t v = valueAt(key);
        if (v == std::string::npos || t_[v] != '"') return std::nullopt;
        const std::size_t end = t_.find('"', v + 1);
        return t_.substr(v + 1, end - v - 1);
    }
    std::optional<double> num(const std::string& key) const {
        const std::size_t v = valueAt(key);
        // Quoted, nested and null values count as absent, since strtod would turn them into a 0
        // that looks like real data.
        if (v == std::string::npos || t_[v] == '"' || t_[v] == '{' || t_[v] == '[' || t_[v] == 'n') return std::nullopt;
        return std::strtod(t_.c_str() + v, nullptr);
    }

private:
    // Gives the offset just past the quoted key and its colon: in {"a":12}, key a is found at 1
    // and yields 5. The colon must touch the closing quote.
    std::size_t valueAt(const std::string& key) const {
        const std::string k = "\"" + key + "\":";
        const std::size_t p = t_.find(k);
        return p == std::string::npos ? std::string::npos : p + k.size();
    }
    std::string t_;
};

// A file that cannot be opened gives an empty vector, as an empty file does.
inline std::vector<JsonLine> readJsonLines(const std::string& path) {
    std::vector<JsonLine> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.emplace_back(line);
    return out;
}

// Two digits make one byte, so 0aff gives 10 and 255; an odd last digit is dropped.
inline std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

}  // namespace qeltest
