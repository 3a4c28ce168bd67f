// Every fuzz corpus and regression input through the fuzz targets' own entry points, so a
// reader that breaks on one of them fails the ordinary test run (and the sanitizer run in CI).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzEntries.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> InputsOf(const std::string& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public testing::TestWithParam<calvora::fuzz::Target> {};

TEST_P(FuzzReplay, EveryCorpusAndRegressionInput) {
    const calvora::fuzz::Target& target = GetParam();
    const std::string root = CALVORA_FUZZ_DIR;
    const auto corpus = InputsOf(root + "/corpus/" + target.name);
    // A target without seeds would be fuzzed from nothing and replay nothing.
    ASSERT_FALSE(corpus.empty()) << "no corpus for " << target.name;
    auto inputs = corpus;
    for (auto& f : InputsOf(root + "/regressions/" + target.name)) inputs.push_back(f);
    for (const auto& file : inputs) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read";
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(calvora::fuzz::Targets()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
