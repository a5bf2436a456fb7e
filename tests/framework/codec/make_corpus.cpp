// Writes the fixture payloads of every format type into a folder, as the seed
// corpus of the codec fuzz target:  codec_fixture_corpus <folder>

#include <cstdio>
#include <string>

#include "fixturegen.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (const Kolm::Codec::SampleFormat& f : Kolm::Codec::Fixture::AllFormats()) {
        const Kolm::Codec::Fixture::SFixture fx = Kolm::Codec::Fixture::MakeFixture(f);
        const std::string path = std::string(argv[1]) + "/" + Kolm::Codec::Fixture::FormatLabel(f) + ".payload";
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(fx.payload.data(), 1, fx.payload.size(), out) != fx.payload.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(out);
    }
    return 0;
}
