// An archive for the benchmarks, made from the pages saved from real sites:
// every offline copy a page of real markup with text of its own, in folders
// as a crawl of a news site leaves them, kept under the system's temporary
// folder and made once for every run that asks for the same shape.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan::bench {

struct MadeArchive {
    std::string root;  // ending with "/"
    std::string site;  // the site folder's name
    long long pageBytes = 0;
    std::vector<std::string> words;  // words of the pages' text, to search for
};

inline std::vector<std::string> RealPages(const std::string& corpus) {
    std::vector<std::string> pages;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(corpus))
        if (e.path().extension() == ".html") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        pages.push_back(ss.str());
    }
    return pages;
}

// Plain words of four letters or more found between tags.
inline std::vector<std::string> WordsOf(const std::vector<std::string>& pages) {
    std::vector<std::string> words;
    for (const std::string& p : pages) {
        bool inTag = false;
        std::string w;
        for (char c : p) {
            if (c == '<') inTag = true;
            if (!inTag && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
                w += c;
                continue;
            }
            if (w.size() >= 4 && w.size() <= 12) words.push_back(w);
            w.clear();
            if (c == '>') inTag = false;
        }
    }
    return words;
}

// pages offline copies, each a piece of one real page `share` of its size
// (1: the whole page) at a place of its own, with a paragraph naming its
// number and two words, lines ending CR LF as the rewriter writes them.
// Also a shared images folder of `images` files. Made again only when
// missing or of another shape.
inline MadeArchive MakeArchive(const std::string& corpus, int pages, double share, int images) {
    MadeArchive a;
    const std::vector<std::string> real = RealPages(corpus);
    a.words = WordsOf(real);
    char tag[96];
    std::snprintf(tag, sizeof tag, "vorlan-bench-archive-%d-%03d-%d", pages,
                  static_cast<int>(share * 100), images);
    a.root = (std::filesystem::temp_directory_path() / tag).string() + "/";
    a.site = "NEWS.EXAMPLE.COM";
    const std::string done = a.root + ".made";
    if (std::filesystem::exists(done)) {
        std::ifstream in(done);
        in >> a.pageBytes;
        return a;
    }
    std::filesystem::remove_all(a.root);
    std::mt19937 random(11);
    const std::string site = a.root + a.site + "/";
    for (int p = 0; p < pages; ++p) {
        const std::string& base = real[static_cast<std::size_t>(p) % real.size()];
        const std::size_t body = std::min(base.find("<body"), base.size());
        const std::size_t length =
            std::max<std::size_t>(1024, static_cast<std::size_t>(base.size() * share));
        const std::size_t room = base.size() > body + length ? base.size() - body - length : 0;
        std::size_t from = body + (room ? (static_cast<std::size_t>(p) * 7919) % room : 0);
        from = std::min(base.find('<', from), base.size());
        std::size_t to = std::min(base.size(), from + length);
        to = std::min(base.size(), base.find('>', to) + 1);
        std::string html =
            "<!DOCTYPE html>\n<!-- saved from url=(1) -->\n<html><head><BASE href=\"" + site +
            "\">" + base.substr(0, std::min(body, length / 4)) + "\n<p>issue " + std::to_string(p) +
            " " + a.words[random() % a.words.size()] + " " + a.words[random() % a.words.size()] +
            "</p>\n" + base.substr(from, to - from) + "\n</body></html>\n";
        std::string crlf;
        crlf.reserve(html.size() + html.size() / 20);
        for (char c : html) {
            if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
            crlf += c;
        }
        const std::string folder = site + "NEWS/" + std::to_string(2000 + p % 25) + "/" +
                                   std::to_string(p / 25 % 200) + "/";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "P" + std::to_string(p) + ".html", std::ios::binary) << crlf;
        a.pageBytes += static_cast<long long>(crlf.size());
    }
    std::string blob(20000, 'x');
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(random());
    for (int f = 0; f < images; ++f) {
        const std::string sub = site + "IMAGES/" + std::to_string(f % 20) + "/";
        std::filesystem::create_directories(sub);
        std::ofstream(sub + "img" + std::to_string(f) + ".jpg", std::ios::binary) << blob;
    }
    std::ofstream(done) << a.pageBytes;
    return a;
}

// Bytes of the files below folder, as the file system holds them.
inline long long TreeBytes(const std::string& folder) {
    long long n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) n += static_cast<long long>(e.file_size());
    return n;
}

}  // namespace vorlan::bench
