// The baseline of the configuration load ratio: a tokenise-only pass of a file with inih, the
// plain INI parser (every line read, sections and name = value pairs split, nothing kept).
//   bench_inih_tokenise FILE   prints the number of pairs and sections seen

#include <ini.h>

#include <cstdio>

namespace {

struct Counts {
    long pairs = 0;
};

int OnPair(void* user, const char* /*section*/, const char* /*name*/, const char* /*value*/) {
    ++static_cast<Counts*>(user)->pairs;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    Counts counts;
    // Lines that are no INI pair (the list lines of a configuration) count as errors to inih;
    // they are read all the same, which is all the baseline needs.
    if (ini_parse(argv[1], OnPair, &counts) < 0) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%ld pairs\n", counts.pairs);
    return 0;
}
