/*
 * Splits lines at their first '=' into a map and serves the values as text, numbers or
 * comma-separated lists. A repeated key keeps its last value, and a file that cannot be opened
 * gives an empty scenario, so lookups return their fallbacks.
 */
#pragma once
// A stand-in's scenario: "key=value" lines read once at its start.

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace toolhost {

struct Scenario {
    std::map<std::string, std::string> values;

    std::string Text(const std::string& key, const std::string& fallback = {}) const {
        auto found = values.find(key);
        return found == values.end() ? fallback : found->second;
    }
    int Number(const std::string& key, int fallback) const {
        auto found = values.find(key);
        // Text that is no number gives 0 here, not the fallback.
        return found == values.end() ? fallback : std::atoi(found->second.c_str());
    }
    std::vector<std::string> List(const std::string& key) const {
        std::vector<std::string> items;
        // "a,,b" gives three items, the middle one empty; an absent key gives none.
        std::stringstream in(Text(key));
        std::string item;
        while (std::getline(in, item, ',')) items.push_back(item);
        return items;
    }
};

inline Scenario ReadScenario(const std::string& file) {
    Scenario scenario;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) scenario.values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return scenario;
}

}  // namespace toolhost
