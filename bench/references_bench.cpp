// The rewrite's steps over a page's many references, at 2,000 and 20,000 of
// them: where each step once took time in their square, it now takes time
// in their number.
//   - a line of many site links with a query, which the repair cuts out;
//   - references to files stored under new names;
//   - references to files the save did not write, given back their
//     addresses from the live page's resources.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "rewriter/ResourceGatherer.h"
#include "rewriter/SharedFolder.h"
#include "rewriter/cVORLAN.h"

namespace {

using namespace vorlan;

void BM_RepairALineOfManyQueries(benchmark::State& state) {
    std::string line;
    for (int i = 0; i < state.range(0); ++i)
        line += "<a href=\"http://www.example.com/news/s" + std::to_string(i) + ".html?x=1\">" +
                std::to_string(i) + "</a><br>";
    cVORLAN r;
    r.Protocol = "http://www.";
    r.NetRoot = "example.com/";
    for (auto _ : state) {
        std::string copy = line;
        benchmark::DoNotOptimize(r.RepairLinks(copy, "P"));
    }
}
BENCHMARK(BM_RepairALineOfManyQueries)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_RenameManyReferences(benchmark::State& state) {
    std::map<std::string, std::string> renamed;
    std::vector<std::string> lines;
    for (int i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        renamed["pic" + n + ".jpg"] = "pic" + n + "-1f2e.jpg";
        lines.push_back("<img src=\".\\IMAGES\\pic" + n + ".jpg\" alt=\"a picture\">");
    }
    for (auto _ : state) {
        std::vector<std::string> copy = lines;
        const ReferenceRenames names(renamed);
        for (std::string& line : copy) names.Apply(line, "\\IMAGES\\");
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_RenameManyReferences)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_GatherManyUnsavedReferences(benchmark::State& state) {
    const std::string dir = bench::FreshDir("references");
    std::filesystem::create_directories(dir + "P_files");
    std::filesystem::create_directories(dir + "images");
    ResourceGatherer::Page page{
        "http://www.example.com/", dir + "images/", dir + "P_files/", "P_files/", {}, {}};
    std::string html = "<html><body>\n";
    for (int i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        html += "<img src=\"./P_files/img" + n + ".jpg\">\n";
        page.resources.push_back("http://img.example.net/x/img" + n + ".jpg");
    }
    for (auto _ : state) {
        ResourceGatherer gatherer(ResourceGatherer::FetchTyped(
            [](const std::string&) -> std::optional<ResourceGatherer::Fetched> {
                return std::nullopt;
            }));
        std::map<std::string, std::string> sheets;
        benchmark::DoNotOptimize(gatherer.GatherPage(html, page, sheets, nullptr));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_GatherManyUnsavedReferences)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
