// FolderParseNCopy over a generated archive (2000 pages, 20000 resource files,
// about 500 MB) against `cp -r` of the same tree, in the same run.
//   bench_walker [pages] [files] [bytes per file]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchUtil.h"
#include "platform/files/Module1.h"
#include "rewriter/cVORLAN.h"

using namespace vorlan;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int files = argc > 2 ? std::atoi(argv[2]) : 20000;
    const int fileSize = argc > 3 ? std::atoi(argv[3]) : 25000;
    const std::string dir = bench::FreshDir("walker");
    const std::string site = dir + "ARC/EXAMPLE.COM";
    std::string blob(static_cast<std::size_t>(fileSize), 'x');
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>('a' + (i * 31) % 26);

    long long bytes = 0;
    for (int p = 0; p < pages; ++p) {
        const std::string folder =
            site + "/NEWS/" + std::to_string(2000 + p % 20) + "/" + std::to_string(p % 100);
        fs::create_directories(folder);
        std::string html =
            "<!DOCTYPE html>\r\n<!-- saved from url=(1) -->\r\n<html><head><BASE href=\"" + site +
            "/\"><title>P</title></head>\r\n";
        for (int l = 0; l < 200; ++l)
            html += "<p>Paragraph " + std::to_string(l) + " of an archived page.</p>\r\n";
        html += "</body></html>\r\n";
        WriteTextFile(folder + "/P" + std::to_string(p) + ".html", html);
        WriteTextFile(folder + "/P" + std::to_string(p) + ".htm", html);
        bytes += static_cast<long long>(html.size());
    }
    fs::create_directories(site + "/images");
    for (int f = 0; f < files; ++f) {
        const std::string sub = site + "/images/" + std::to_string(f % 50);
        if (f < 50) fs::create_directories(sub);
        WriteTextFile(sub + "/img" + std::to_string(f) + ".gif", blob);
        bytes += fileSize;
    }
    std::printf("archive: %d pages, %d resource files, %.0f MB\n", pages, files, bytes / 1e6);

    auto cp = [&] {
        if (std::system(("cp -r '" + site + "' '" + dir + "CP/'").c_str()) != 0) std::abort();
    };
    auto ours = [&] {
        cVORLAN r;
        r.FolderParseNCopy(site, site, dir + "OURS/EXAMPLE.COM", "/media/backup/EXAMPLE.COM");
    };
    double tCp = 1e9, tOurs = 1e9;
    for (int round = 0; round < 2; ++round) {
        fs::create_directories(dir + "CP");
        tCp = std::min(tCp, bench::Seconds(cp));
        fs::remove_all(dir + "CP");
        tOurs = std::min(tOurs, bench::Seconds(ours));
        fs::remove_all(dir + "OURS");
    }
    std::printf("cp -r:            %.2f s\n", tCp);
    std::printf("FolderParseNCopy: %.2f s (re-points %d BASE lines, leaves out the .htm copies)\n",
                tOurs, pages);
    std::printf("ratio: %.2f x cp -r (target <= 1.25)\n", tOurs / tCp);
    fs::remove_all(dir);
    return 0;
}
