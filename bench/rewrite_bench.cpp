// openVORLAN on a generated saved page of about 20 MB, against reading and
// writing the same file whole, in the same run.
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchUtil.h"
#include "platform/files/Module1.h"
#include "platform/html/cParsedDocument.h"
#include "rewriter/cVORLAN.h"

using namespace vorlan;

namespace {

std::string GeneratePage(int lines) {
    std::string s =
        "<!DOCTYPE html>\r\n<!-- saved from url=(0043)http://www.example.com/news/2004/big.html "
        "-->\r\n"
        "<html><head><meta charset=\"utf-8\"><title>BIG</title><link rel=\"stylesheet\" "
        "href=\"./BIG_files/site.css\"></head>\r\n<body>\r\n";
    for (int i = 4; i < lines - 2; ++i) {
        switch (i % 10) {
            case 0:
                s += "<p><a href=\"http://www.example.com/news/2004/" + std::to_string(i % 997) +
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

    double parse = bench::Seconds([&] { cParsedDocument::FromFile(folder + "/BIG.htm"); });
    cParsedDocument doc = cParsedDocument::FromFile(folder + "/BIG.htm");

    auto copy = [&] {
        std::string text;
        ReadTextFile(folder + "/BIG.htm", text);
        WriteTextFile(folder + "/COPY.html", text);
    };
    auto rewrite = [&] {
        cVORLAN r;
        r.openVORLAN(&doc, "HTTP://WWW.", "EXAMPLE.COM", site, folder, "BIG");
    };
    copy();
    rewrite();  // warm both
    double tCopy = 1e9, tRewrite = 1e9;
    for (int i = 0; i < 5; ++i) {
        tCopy = std::min(tCopy, bench::Seconds(copy));
        tRewrite = std::min(tRewrite, bench::Seconds(rewrite));
    }
    long peak = -1;
    const std::string cmd = std::string(argv[0]) + " --peak '" + site + "' '" + folder + "'";
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%ld", &peak) != 1) peak = -1;
        ::pclose(p);
    }
    std::printf("page: %.1f MB, %d lines\n", mb, lines);
    std::printf("copy (read whole + write whole): %8.1f MB/s\n", mb / tCopy);
    std::printf("openVORLAN:                      %8.1f MB/s\n", mb / tRewrite);
    std::printf("rewrite / copy throughput: %.3f (target >= 0.25)\n", tCopy / tRewrite);
    std::printf("peak memory of the rewrite: %.1f MB = %.2f x page (target < 4)\n", peak / 1e6,
                static_cast<double>(peak) / static_cast<double>(page.size()));
    std::printf("parsing the saved page for its document (not part of the rewrite): %.1f MB/s\n",
                mb / parse);
    std::filesystem::remove_all(dir);
    return 0;
}
