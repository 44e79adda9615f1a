// The program's own work on a generated saved page of about 20 MB with
// 20,000 distinct links (the saved copy's parse, openVORLAN, the site link
// index and its queries; then the catalogue's entry), against reading and
// writing the same file whole, in the same run.
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchUtil.h"
#include "platform/files/Module1.h"
#include "platform/html/cParsedDocument.h"
#include "rewriter/cVORLAN.h"
#include "siteindex/ArchiveCatalogue.h"
#include "siteindex/cMakeIndexQueries.h"

using namespace vorlan;

namespace {

std::string GeneratePage(int lines) {
    std::string s =
        "<!DOCTYPE html>\r\n<!-- saved from url=(0043)http://www.example.com/news/2004/big.html "
        "-->\r\n"
        "<html><head><meta charset=\"utf-8\"><title>BIG</title><link rel=\"stylesheet\" "
        "href=\"./BIG_files/site.css\"></head>\r\n<body>\r\n";
    // from a whole block on: a script block's end without its start ends the page
    for (int i = 10; i < lines + 6; ++i) {
        switch (i % 10) {
            case 0:
                // distinct: a page of 200,000 lines holds 20,000 of them
                s += "<p><a href=\"http://www.example.com/news/2004/" + std::to_string(i / 10) +
                     "/story.html\">Story " + std::to_string(i) + "</a> and more words</p>";
                break;
            case 1:
                s += "<p><img src=\"./BIG_files/pic" + std::to_string(i % 50) +
                     ".gif\" alt=\"a picture of the harbour\" width=\"30\"></p>";
                break;
            case 2:
                s += "<script src=\"./BIG_files/s" + std::to_string(i % 7) +
                     ".js\"></script><script>var n" + std::to_string(i) + " = 1;</script>";
                break;
            case 3:
                s += "<script type=\"text/javascript\">";
                break;
            case 4:
                s += "  function f() { return document.title + ' tick'; }";
                break;
            case 5:
                s += "</script><p>after a block</p>";
                break;
            case 6:
                s +=
                    "<p>Search <a href=\"http://www.example.com/search?q=" + std::to_string(i) +
                    "\">here</a> or go <a href=\"http://www.example.com/index.html\">home</a>.</p>";
                break;
            default:
                s +=
                    "<p>Plain paragraph text of an ordinary news page, with nothing at all to "
                    "rewrite in it: the council met, the bridge was approved by a wide margin.</p>";
                break;
        }
        s += "\r\n";
    }
    s += "</body></html>\r\n";
    return s;
}

}  // namespace

// In a process of its own, so memory freed by earlier work cannot hide the
// rewrite's own peak: the growth of the high-water mark, in bytes.
int MeasurePeak(const std::string& site, const std::string& folder) {
    cParsedDocument doc = cParsedDocument::FromFile(folder + "/BIG.htm");
    ::malloc_trim(0);  // hand back what the parse freed
    long before = bench::StatusKb("VmRSS:");
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    cVORLAN r;
    r.openVORLAN(&doc, "HTTP://WWW.", "EXAMPLE.COM", site, folder, "BIG");
    std::printf("%ld\n", (bench::StatusKb("VmHWM:") - before) * 1024L);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--peak") return MeasurePeak(argv[2], argv[3]);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
    const std::string dir = bench::FreshDir("rewrite");
    const std::string site = dir + "EXAMPLE.COM", folder = site + "/NEWS/2004";
    std::filesystem::create_directories(site + "/images");
    std::filesystem::create_directories(site + "/scripts");
    std::filesystem::create_directories(folder + "/BIG_files");
    const std::string page = GeneratePage(lines);
    WriteTextFile(folder + "/BIG.htm", page);
    WriteTextFile(folder + "/BIG_files/site.css", "body{}");
    for (int k = 0; k < 50; ++k)
        WriteTextFile(folder + "/BIG_files/pic" + std::to_string(k) + ".gif", "g");
    for (int k = 0; k < 7; ++k)
        WriteTextFile(folder + "/BIG_files/s" + std::to_string(k) + ".js", "s");
    const double mb = static_cast<double>(page.size()) / 1e6;

    double parse = 1e9, index = 1e9, catalogue = 1e9;
    for (int i = 0; i < 3; ++i)
        parse = std::min(parse,
                         bench::Seconds([&] { cParsedDocument::FromFile(folder + "/BIG.htm"); }));
    cParsedDocument doc = cParsedDocument::FromFile(folder + "/BIG.htm");

    auto copy = [&] {
        std::string text;
        ReadTextFile(folder + "/BIG.htm", text);
        WriteTextFile(folder + "/COPY.html", text);
    };
    // as the archiver takes a page: its saved copy parsed, rewritten, indexed
    std::size_t links = 0;
    auto rewrite = [&] {
        cParsedDocument parsed = cParsedDocument::FromFile(folder + "/BIG.htm");
        cVORLAN r;
        const auto pageLinks =
            r.openVORLAN(&parsed, "HTTP://WWW.", "EXAMPLE.COM", site, folder, "BIG");
        links = pageLinks.size() - 1;
        index = std::min(index, bench::Seconds([&] {
                             cMakeIndexQueries q;
                             q.MakeIndexQueries(
                                 SplitAt(r.GetSiteIndeces(pageLinks, "EXAMPLE.COM"), "~!~"),
                                 "EXAMPLE.COM");
                         }));
    };
    copy();
    rewrite();  // warm both
    double tCopy = 1e9, tRewrite = 1e9;
    for (int i = 0; i < 5; ++i) {
        tCopy = std::min(tCopy, bench::Seconds(copy));
        tRewrite = std::min(tRewrite, bench::Seconds(rewrite));
    }
    {
        ArchiveCatalogue c(dir);
        for (int i = 0; i < 3; ++i)
            catalogue =
                std::min(catalogue, bench::Seconds([&] {
                             c.Record({"http://www.example.com/news/2004/big.html", "",
                                       "EXAMPLE.COM", "EXAMPLE.COM/NEWS/2004/BIG.html", 0, 0});
                         }));
    }
    long peak = -1;
    const std::string cmd = std::string(argv[0]) + " --peak '" + site + "' '" + folder + "'";
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%ld", &peak) != 1) peak = -1;
        ::pclose(p);
    }
    std::printf("page: %.1f MB, %d lines, %zu distinct links\n", mb, lines, links);
    std::printf("copy (read whole + write whole): %8.1f MB/s\n", mb / tCopy);
    std::printf("parse + openVORLAN + index:      %8.1f MB/s\n", mb / tRewrite);
    std::printf("  of which the parse %.1f ms, the index and its queries %.1f ms\n", 1e3 * parse,
                1e3 * index);
    std::printf("rewrite / copy throughput: %.3f (target >= 0.25)\n", tCopy / tRewrite);
    std::printf("offline copy: %.1f MB\n",
                static_cast<double>(std::filesystem::file_size(folder + "/BIG.html")) / 1e6);
    std::printf("the catalogue's entry of the offline copy: %.1f MB/s (%.1f ms)\n", mb / catalogue,
                1e3 * catalogue);
    std::printf("peak memory of the rewrite: %.1f MB = %.2f x page (target < 4)\n", peak / 1e6,
                static_cast<double>(peak) / static_cast<double>(page.size()));
    if (!std::getenv("VORLAN_BENCH_KEEP")) std::filesystem::remove_all(dir);
    return 0;
}
