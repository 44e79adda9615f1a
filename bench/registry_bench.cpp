// Settings store and URL cache: 10000 value writes and reads, 10000 recorded
// addresses and one applet search over them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/net/cReadCacheFile.h"
#include "platform/store/cRegistry.h"

namespace {

std::string FreshDir() {
    std::string t = (std::filesystem::temp_directory_path() / "vorlan-bench-XXXXXX").string();
    return std::string(::mkdtemp(t.data())) + "/";
}

// The value the locator writes for every page, in a store of its own.
vorlan::cRegistry SaveDirectoryValue(const std::string& dir) {
    vorlan::cRegistry reg(dir + "registry.sqlite3");
    reg.ClassKey = vorlan::HKEY_CURRENT_USER;
    reg.SectionKey = vorlan::kBrowserKey;
    reg.ValueKey = "Save Directory";
    reg.ValueType = vorlan::REG_SZ;
    return reg;
}

void BM_RegistryWrites(benchmark::State& state) {
    std::string dir = FreshDir();
    vorlan::cRegistry reg = SaveDirectoryValue(dir);
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i)
            reg.SetValue("/home/ann/ARC/EXAMPLE.COM/NEWS/" + std::to_string(i));
    state.counters["writes/s"] =
        benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RegistryWrites)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RegistryReads(benchmark::State& state) {
    std::string dir = FreshDir();
    vorlan::cRegistry reg = SaveDirectoryValue(dir);
    reg.SetValue(std::string("/home/ann/ARC/"));
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(reg.Value());
    state.counters["reads/s"] =
        benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RegistryReads)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

std::vector<std::string> Addresses() {
    std::vector<std::string> urls;
    for (int i = 0; i < 10000; ++i)
        urls.push_back("http://www.example.com/news/" + std::to_string(i) +
                       (i % 100 == 0 ? "/Applet.class" : "/story.html"));
    return urls;
}

void BM_CacheRecordEach(benchmark::State& state) {
    auto urls = Addresses();
    for (auto _ : state) {
        std::string dir = FreshDir();
        vorlan::UrlCache cache(dir + "urlcache.sqlite3");
        for (const auto& u : urls) cache.Record(u);
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    state.counters["records/s"] =
        benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CacheRecordEach)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// As the request interceptor records them: one write per burst.
void BM_CacheRecordBatch(benchmark::State& state) {
    auto urls = Addresses();
    for (auto _ : state) {
        std::string dir = FreshDir();
        vorlan::UrlCache cache(dir + "urlcache.sqlite3");
        cache.Record(urls);
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    state.counters["records/s"] =
        benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CacheRecordBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheAppletSearch(benchmark::State& state) {
    std::string dir = FreshDir();
    vorlan::UrlCache cache(dir + "urlcache.sqlite3");
    cache.Record(Addresses());
    vorlan::cReadCacheFile reader(&cache, "");
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.GetCacheURLAppletNames("http://www.example.com/"));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CacheAppletSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
