// Generated pages of any size for the benchmarks of the real engine, served
// from a folder the bench fills itself: news pages whose every story brings
// an image of its own and three links, and a page of nothing but distinct
// links. Nothing of this is kept in the project's tree.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace vorlan::bench {

inline constexpr const char* kBigSite = "www.example.org";

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The smallest GIF there is, made distinct by a trailing comment byte.
inline std::string TinyGif(int k) {
    std::string g(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00"
        "\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
        43);
    g += std::to_string(k);
    return g;
}

// The site's style sheet, icon and background: what a first save reads
// from the network, as the engine's save leaves them online.
inline void WriteSiteFiles(const std::filesystem::path& root) {
    const std::filesystem::path site = root / kBigSite;
    WriteFile(site / "css/site.css",
              "body { background: url(/img/bg.gif) } .story h2 { font-size: 1.1em }\n");
    WriteFile(site / "img/bg.gif", TinyGif(-1));
    WriteFile(site / "favicon.ico", TinyGif(-2));
}

inline std::string PageHead(const std::string& title) {
    return "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title>\r\n<link rel=\"stylesheet\" href=\"/css/site.css\">\r\n"
           "<link rel=\"icon\" href=\"/favicon.ico\">\r\n</head>\r\n<body>\r\n";
}

// About `bytes` of news page at /news/<name>.html, one image of its own (in
// /img/<name>/) and three links per story of about 2.4 kB. With `gathered`,
// each image also has a larger candidate in srcset and a lazy one in
// data-src, which the engine's save leaves for the program to read. Returns
// the page's address.
inline std::string WriteNewsPage(const std::filesystem::path& root, const std::string& name,
                                 std::size_t bytes, int* images = nullptr, int* links = nullptr,
                                 bool gathered = false) {
    const std::filesystem::path site = root / kBigSite;
    const std::string filler =
        "The council met on Tuesday evening and approved the bridge by a wide margin, after "
        "a debate that ran past midnight; residents of both banks spoke for and against the "
        "plan, and the mayor promised a second hearing on the cost before any work begins. ";
    std::string page = PageHead("Big page " + name);
    int k = 0;
    while (page.size() < bytes) {
        const std::string n = std::to_string(k);
        page += "<div class=\"story\"><h2><a href=\"http://" + std::string(kBigSite) + "/news/" +
                name + "/s" + n + ".html\">Headline number " + n +
                "</a></h2>\r\n<p><img src=\"/img/" + name + "/p" + n +
                ".gif\" width=\"20\" height=\"20\" alt=\"picture " + n + "\"";
        // distinct in every page, as a site's pictures are
        if (gathered)
            page += " srcset=\"/img/" + name + "/p" + n + "-2x.gif 2x\" data-src=\"/img/" + name +
                    "/p" + n + "-lazy.gif\"";
        page += ">\r\n";
        for (int r = 0; r < 9; ++r) page += filler;
        page += "</p>\r\n<p>See <a href=\"/news/" + name + "/s" + n +
                "-more.html\">more</a> or the <a href=\"http://" + std::string(kBigSite) +
                "/topics/" + name + "/t" + n + ".html\">topic</a>.</p></div>\r\n";
        WriteFile(site / "img" / name / ("p" + n + ".gif"), TinyGif(k));
        if (gathered) {
            WriteFile(site / "img" / name / ("p" + n + "-2x.gif"), TinyGif(k) + name);
            WriteFile(site / "img" / name / ("p" + n + "-lazy.gif"), TinyGif(-k) + name);
        }
        ++k;
    }
    page += "</body></html>\r\n";
    WriteFile(site / "news" / (name + ".html"), page);
    if (images) *images = k;
    if (links) *links = 3 * k;
    return "http://" + std::string(kBigSite) + "/news/" + name + ".html";
}

// A page of `count` distinct links to pages of the site and nothing else.
inline std::string WriteLinksPage(const std::filesystem::path& root, const std::string& name,
                                  int count, std::size_t* size = nullptr) {
    std::string page = PageHead("Links " + name) + "<ul>\r\n";
    for (int k = 0; k < count; ++k) {
        const std::string n = std::to_string(k);
        page += "<a href=\"http://" + std::string(kBigSite) + "/news/s" + n + ".html\">" + n +
                "</a><br>\r\n";
    }
    page += "</ul>\r\n</body></html>\r\n";
    WriteFile(root / kBigSite / "news" / (name + ".html"), page);
    if (size) *size = page.size();
    return "http://" + std::string(kBigSite) + "/news/" + name + ".html";
}

}  // namespace vorlan::bench
