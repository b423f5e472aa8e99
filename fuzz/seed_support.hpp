// What the seed makers share: the entry point (usage, the output folder,
// errors), writing one seed file, and writing an input in a target's format.
// The scenario run of the makers that go through the library is in
// seed_scenario.hpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_value.hpp"

namespace fuzzseed {

// `name DIR`: creates DIR and runs make(DIR); 2 on a wrong command line, 1
// on an exception or what make returns.
template <class F>
int seedMain(int argc, char** argv, const char* name, F&& make) {
    try {
        if (argc != 2) {
            std::fprintf(stderr, "usage: %s DIR\n", name);
            return 2;
        }
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        return make(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

inline void writeSeed(const std::filesystem::path& dir, const std::string& name,
                      const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An input of a target's format (its transfer() found beside the type).
template <class Input>
void writeInput(const std::filesystem::path& dir, const std::string& name, Input in) {
    fuzzvalue::Writer w;
    transfer(w, in);
    writeSeed(dir, name, w.bytes());
}

}  // namespace fuzzseed
