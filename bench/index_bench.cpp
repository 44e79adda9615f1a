// Site link index and index queries for pages of 1000 and 10000 links.
#include <benchmark/benchmark.h>

#include "platform/files/Module1.h"
#include "siteindex/SiteLinkIndex.h"
#include "siteindex/cMakeIndexQueries.h"

namespace {

std::vector<std::string> Links(int n) {
    std::vector<std::string> links;
    for (int i = 0; i < n; ++i) {
        switch (i % 4) {
            case 0:
                links.push_back("http://www.example.com/news/2004/" + std::to_string(i % 300) +
                                "/a.html");
                break;
            case 1:
                links.push_back("http://www.example.com/p" + std::to_string(i) + ".html");
                break;
            case 2:
                links.push_back("http://sports.example.com/x/y/z/" + std::to_string(i) + ".html");
                break;
            default:
                links.push_back("http://www.example.com/a/b/c/d/e/f/g" + std::to_string(i) +
                                ".html");
                break;
        }
    }
    links.emplace_back();
    return links;
}

void BM_SiteIndexAndQueries(benchmark::State& state) {
    const auto links = Links(static_cast<int>(state.range(0)));
    vorlan::cGSN parser;
    vorlan::cMakeIndexQueries q;
    for (auto _ : state) {
        std::string index = vorlan::BuildSiteLinkIndex(parser, links, "EXAMPLE.COM", 3);
        benchmark::DoNotOptimize(q.MakeIndexQueries(vorlan::SplitAt(index, "~!~"), "EXAMPLE.COM"));
    }
}
BENCHMARK(BM_SiteIndexAndQueries)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The links of the big-page bench's page: every one a page of its own in
// one folder of the site; with 1, also as many stories of a news page.
void BM_SiteIndexDistinct(benchmark::State& state) {
    std::vector<std::string> links;
    for (int i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        links.push_back("http://www.example.org/news/s" + n + ".html");
        if (state.range(1) == 0) continue;
        links.push_back("/news/big1/s" + n + "-more.html");
        links.push_back("http://www.example.org/topics/big1/t" + n + ".html");
    }
    links.emplace_back();
    vorlan::cGSN parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(vorlan::BuildSiteLinkIndex(parser, links, "EXAMPLE", 3));
}
BENCHMARK(BM_SiteIndexDistinct)->Args({20000, 0})->Args({20000, 1})->Unit(benchmark::kMillisecond);

// A page of links to as many folders of the site: each its own top folder
// (0), or all below one (1). The index and its queries, as a save makes them.
void BM_IndexQueriesOfManyFolders(benchmark::State& state) {
    std::vector<std::string> links;
    for (int i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        links.push_back(state.range(1) == 0 ? "http://www.example.org/d" + n + "/sub/x.html"
                                            : "http://www.example.org/news/s" + n + "/x.html");
    }
    links.emplace_back();
    vorlan::cGSN parser;
    for (auto _ : state) {
        const std::string index = vorlan::BuildSiteLinkIndex(parser, links, "EXAMPLE.ORG", 2);
        benchmark::DoNotOptimize(
            vorlan::IndexQueriesOf(vorlan::SplitAt(index, "~!~"), "EXAMPLE.ORG"));
    }
}
BENCHMARK(BM_IndexQueriesOfManyFolders)
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
