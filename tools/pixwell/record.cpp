#include "record.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace pixwell_cli {

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool numberCharacter(char c, bool first) {
    return (c >= '0' && c <= '9') || c == '.' || (first && c == '-');
}

// The number written right after `key` in `line`, as written (a JSON
// number), or "" when the line has no such figure.
std::string numberAfter(const std::string& line, const std::string& key, size_t from = 0) {
    const size_t at = line.find(key, from);
    if (at == std::string::npos) return "";
    size_t end = at + key.size();
    const size_t start = end;
    while (end < line.size() && numberCharacter(line[end], end == start)) ++end;
    // A trailing '.' ends a sentence, not the number.
    if (end > start && line[end - 1] == '.') --end;
    return line.substr(start, end - start);
}

// The number written right before `key` (the skew angle before "deg").
std::string numberBefore(const std::string& line, const std::string& key) {
    const size_t end = line.find(key);
    if (end == std::string::npos) return "";
    size_t start = end;
    while (start > 0 && numberCharacter(line[start - 1], true)) --start;
    return line.substr(start, end - start);
}

// The figures the tool's report lines state (see record.h).
std::vector<std::pair<const char*, std::string>> figuresOf(const std::string& line) {
    std::vector<std::pair<const char*, std::string>> found;
    auto add = [&](const char* name, const std::string& value) {
        if (!value.empty() && value != "-") found.emplace_back(name, value);
    };
    // "2.9766deg confidence 1000" and clean's "0.0000 degrees confidence 0".
    const char* unit = line.find("deg confidence ") != std::string::npos ? "deg confidence "
                                                                          : " degrees confidence ";
    add("skew_degrees", numberBefore(line, unit));
    add("confidence", numberAfter(line, unit));
    // "trim 418 x 322 -> 405 x 307": the size before and after.
    const size_t arrow = line.find(" -> ");
    const size_t space = line.find(' ');
    if (arrow != std::string::npos && space < arrow) {
        add("width_before", numberAfter(line, " ", space));
        add("height_before", numberAfter(line, " x ", space));
        add("width_after", numberAfter(line, " -> "));
        add("height_after", numberAfter(line, " x ", arrow + 4));
    }
    add("border_level", numberAfter(line, "border "));
    add("bed_below", numberAfter(line, "bed below "));
    add("paper_level", numberAfter(line, "paper "));
    add("dark_below", numberAfter(line, "dark below "));
    add("cell", numberAfter(line, "cells of "));
    // A trim's ", box at 6, 8": where the box kept began in the picture before.
    const size_t box = line.find(", box at ");
    if (box != std::string::npos) {
        add("box_x", numberAfter(line, ", box at "));
        add("box_y", numberAfter(line, ", ", box + 9));
    }
    // "orient turned 90deg (90 confidence 812)", also inside clean's line:
    // the turn measured and its confidence, whether or not it was made.
    const size_t orient = line.find("orient ");
    const size_t measured = orient == std::string::npos ? orient : line.find(" (", orient);
    if (measured != std::string::npos) {
        add("orientation", numberAfter(line, " (", orient));
        add("orientation_confidence", numberAfter(line, " confidence ", measured));
    }
    if (line.compare(0, 10, "sharpness ") == 0) add("sharpness", numberAfter(line, "sharpness "));
    return found;
}

std::string stepObject(const std::string& line) {
    const size_t space = line.find(' ');
    std::string object = "{\"step\":" + quoted(line.substr(0, space));
    for (const auto& [name, value] : figuresOf(line)) {
        object += ",\"" + std::string(name) + "\":" + value;
    }
    // A deskew or clean line says whether the page was turned. Clean's
    // says it after its skew: the orientation before it has words of its
    // own ("orient left as it is", "orient turned 90deg").
    const bool clean = line.compare(0, 6, "clean ") == 0;
    const size_t skewAt = clean ? line.find(", skew ") : 0;
    const std::string decision = skewAt == std::string::npos ? "" : line.substr(skewAt);
    const bool measuredSkew = decision.find(" confidence ") != std::string::npos;
    const bool kept = decision.find("left as it is") != std::string::npos;
    const bool turned = decision.find("turned") != std::string::npos ||
                        (line.compare(0, 7, "deskew ") == 0 && line.find(" -> ") != std::string::npos);
    if (measuredSkew && (kept || turned)) {
        object += std::string(",\"turned\":") + (turned && !kept ? "true" : "false");
    }
    return object + ",\"report\":" + quoted(line) + "}";
}

}  // namespace

std::string recordLine(const PageRecord& record) {
    std::string line = "{\"input\":" + quoted(record.input);
    if (!record.error.empty()) {
        return line + ",\"error\":" + quoted(record.error) +
               ",\"status\":" + std::to_string(record.status) + "}\n";
    }
    line += ",\"page\":" + std::to_string(record.page);
    if (!record.output.empty()) {
        line += ",\"output\":" + quoted(record.output) + ",\"format\":" + quoted(record.format) +
                ",\"width\":" + std::to_string(record.width) +
                ",\"height\":" + std::to_string(record.height) +
                ",\"bits\":" + std::to_string(record.bits);
        if (record.threshold >= 0) line += ",\"threshold\":" + std::to_string(record.threshold);
    }
    line += ",\"steps\":[";
    for (size_t index = 0; index < record.steps.size(); ++index) {
        if (index > 0) line += ",";
        line += stepObject(record.steps[index]);
    }
    return line + "]}\n";
}

}  // namespace pixwell_cli
