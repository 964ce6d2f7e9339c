// The benchmark's pages: 8-bit gray or color PNM files (P5, P6) listed in a
// file of "NAME DEGREES LINE_LIKE" lines, read by both timing hosts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace skew_bench {

struct Page {
    std::string name;
    double degrees;
    bool lineLike;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    std::vector<uint8_t> pixels{};  // top row first, RGB for color
};

inline bool readPnm(const std::string& path, Page& page) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char magic[3] = {};
    int maximum = 0;
    const bool header = std::fscanf(file, "%2s %d %d %d", magic, &page.width, &page.height,
                                    &maximum) == 4 && std::fgetc(file) != EOF;
    page.channels = magic[1] == '6' ? 3 : 1;
    bool ok = header && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6') && maximum == 255;
    if (ok) {
        page.pixels.resize(static_cast<size_t>(page.width) * page.height * page.channels);
        ok = std::fread(page.pixels.data(), 1, page.pixels.size(), file) == page.pixels.size();
    }
    std::fclose(file);
    return ok;
}

// The listing's pages, read from its folder.
inline std::vector<Page> readPages(const std::string& listing) {
    std::vector<Page> pages;
    const std::string folder = listing.substr(0, listing.find_last_of("/\\") + 1);
    FILE* file = std::fopen(listing.c_str(), "r");
    if (!file) return pages;
    char name[512];
    double degrees = 0.0;
    int lineLike = 0;
    while (std::fscanf(file, "%511s %lf %d", name, &degrees, &lineLike) == 3) {
        Page page{folder + name, degrees, lineLike != 0};
        if (readPnm(page.name, page)) pages.push_back(std::move(page));
    }
    std::fclose(file);
    return pages;
}

}  // namespace skew_bench
