#include "record.h"

#include <cstdio>
#include <regex>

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

// A figure of a report line, kept as the line wrote it (a JSON number).
struct Figure {
    const char* name;
    std::regex pattern;
};

const std::vector<Figure>& figures() {
    static const std::vector<Figure> kFigures = [] {
        std::vector<Figure> list;
        auto add = [&](const char* name, const char* pattern) {
            list.push_back({name, std::regex(pattern)});
        };
        add("skew_degrees", R"((-?[0-9]+\.[0-9]+) ?deg(?:rees)? confidence)");
        add("confidence", R"(deg(?:rees)? confidence ([0-9]+))");
        add("width_before", R"(^\w+ ([0-9]+) x [0-9]+ ->)");
        add("height_before", R"(^\w+ [0-9]+ x ([0-9]+) ->)");
        add("width_after", R"(-> ([0-9]+) x [0-9]+)");
        add("height_after", R"(-> [0-9]+ x ([0-9]+))");
        add("border_level", R"(border ([0-9]+),)");
        add("bed_below", R"(bed below ([0-9]+))");
        add("paper_level", R"(paper ([0-9]+))");
        add("dark_below", R"(dark below ([0-9]+))");
        add("cell", R"(cells of ([0-9]+))");
        add("sharpness", R"(^sharpness ([0-9]+))");
        return list;
    }();
    return kFigures;
}

std::string stepObject(const std::string& line) {
    const size_t space = line.find(' ');
    std::string object = "{\"step\":" + quoted(line.substr(0, space));
    for (const Figure& figure : figures()) {
        std::smatch match;
        if (std::regex_search(line, match, figure.pattern)) {
            object += ",\"" + std::string(figure.name) + "\":" + match[1].str();
        }
    }
    // A deskew or clean line says whether the page was turned.
    const bool measuredSkew = line.find(" confidence ") != std::string::npos;
    const bool kept = line.find("left as it is") != std::string::npos;
    const bool turned = line.find("turned") != std::string::npos ||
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
    }
    line += ",\"steps\":[";
    for (size_t index = 0; index < record.steps.size(); ++index) {
        if (index > 0) line += ",";
        line += stepObject(record.steps[index]);
    }
    return line + "]}\n";
}

}  // namespace pixwell_cli
