// The catalogue over 10,000 archived pages made from the pages saved from
// real sites: what recording a page costs, and search latency (median and
// worst of 100 queries) at 1,000 and at 10,000 pages.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "platform/html/HtmlTags.h"
#include "siteindex/ArchiveCatalogue.h"

using namespace vorlan;

namespace {

double Ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
}

}  // namespace

int main() {
    std::vector<std::string> pages;
    for (const auto& e : std::filesystem::directory_iterator(VORLAN_CORPUS_DIR))
        if (e.path().extension() == ".html") {
            std::ifstream f(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            pages.push_back(ss.str());
        }
    if (pages.empty()) {
        std::fprintf(stderr, "no pages saved from real sites at %s\n", VORLAN_CORPUS_DIR);
        return 1;
    }
    // words to ask for: taken from the pages' own text
    std::vector<std::string> words;
    for (const std::string& p : pages) {
        std::istringstream text(HtmlTags(p).VisibleText());
        for (std::string w; text >> w;)
            if (w.size() >= 4 && std::all_of(w.begin(), w.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                }))
                words.push_back(w);
    }
    std::mt19937 random(7);
    std::vector<std::string> queries;
    for (int q = 0; q < 100; ++q) {
        const std::string& a = words[random() % words.size()];
        const std::string& b = words[random() % words.size()];
        queries.push_back(q % 3 == 0 ? "\"" + a + " " + b + "\"" : q % 3 == 1 ? a : a + " " + b);
    }

    const std::string dir = bench::FreshDir("catalogue");
    std::filesystem::create_directories(dir + "SITE.TEST");
    ArchiveCatalogue catalogue(dir);
    std::vector<double> record;
    std::printf("%8s %14s %14s %14s\n", "pages", "record ms/page", "search median", "search worst");
    int made = 0;
    for (const int upto : {1000, 10000}) {
        for (; made < upto; ++made) {
            // each page its own: a number and a few words of another page
            const std::string& base = pages[static_cast<std::size_t>(made) % pages.size()];
            std::string html = base;
            const std::size_t body = html.find("<body");
            html.insert(body == std::string::npos ? 0 : body,
                        "<p>issue " + std::to_string(made) + " " + words[random() % words.size()] +
                            " " + words[random() % words.size()] + "</p>");
            const CatalogueEntry e{"http://site.test/" + std::to_string(made) + ".html",
                                   "",
                                   "SITE.TEST",
                                   "SITE.TEST/" + std::to_string(made) + ".html",
                                   made,
                                   static_cast<std::int64_t>(html.size())};
            const auto t0 = std::chrono::steady_clock::now();
            catalogue.Record(e, html);
            record.push_back(Ms(t0));
        }
        std::vector<double> search;
        std::size_t hits = 0;
        for (const std::string& q : queries) {
            const auto t0 = std::chrono::steady_clock::now();
            hits += catalogue.Search(q).size();
            search.push_back(Ms(t0));
        }
        std::printf("%8d %14.2f %11.2f ms %11.2f ms   (%zu hits)\n", upto, Median(record),
                    Median(search), *std::max_element(search.begin(), search.end()), hits);
        std::fflush(stdout);
    }
    std::printf("target: search under 50 ms at 10,000 pages\n");
    std::filesystem::remove_all(dir);
    return 0;
}
