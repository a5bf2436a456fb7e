// Time to read a bundle manifest of N files (the manifest reader and the
// contents built from it) and a document whose one element has N attributes
// (the bounded XML reader), for N, 2N and 4N. The sizes run in alternated
// rounds; each figure is the median of the rounds with the smallest and
// largest beside it, and the machine's load is printed with them. A read
// linear in the size takes about twice as long at each step.
//
//   bench_bundlemeta [N, default 25000] [rounds, default 5]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <wx/init.h>
#include <wx/xml/xml.h>

#include "bench/support/stats.h"
#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filemanager/feature/bundlemetadocument.h"
#include "framework/filemanager/util/xmlfile.h"
#include "framework/filesystem/tempfolder.h"

using namespace Kolm::FileManager;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string Manifest(size_t files)
{
    std::string text = kDecl + "<bundle version=\"1\" product=\"4\" source=\"-1\">\n";
    for (size_t i = 0; i < files; ++i)
        text += "<file name=\"Program/B/P" + std::to_string(i) + ".vprg\" depCnt=\"1\" dep0=\"Sample/S/" +
            std::to_string(i % 100) + ".vsmp\"/>\n";
    return text + "</bundle>\n";
}

std::string Attributes(size_t count)
{
    std::string text = kDecl + "<root";
    for (size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"1\"";
    return text + "/>\n";
}

double ReadManifest(const wxString& path, size_t files)
{
    const auto start = std::chrono::steady_clock::now();
    Feature::BundleMetaDocument doc(path, Feature::BundleMetaDocument::ForReading);
    if (!doc.Load() || doc.GetFiles().size() != files)
        std::abort();
    Feature::CBundleContents contents(doc.GetFiles(), wxString());
    if (contents.GetItems().size() != files + 100)
        std::abort();
    return BenchStats::Since(start);
}

double ReadAttributes(const wxString& path, size_t count)
{
    const auto start = std::chrono::steady_clock::now();
    wxXmlDocument doc;
    if (!LoadXmlBounded(doc, path, {64 * 1024 * 1024, 1, count, 1}))
        std::abort();
    return BenchStats::Since(start);
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer init;
    const size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 25000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    Kolm::FileSystem::CTempFolder folder;
    const size_t sizes[] = {n, 2 * n, 4 * n};
    std::vector<wxString> manifests, attributes;
    for (size_t size : sizes) {
        manifests.push_back(folder.GetPath() + wxString::Format("/meta-%zu.xml", size));
        attributes.push_back(folder.GetPath() + wxString::Format("/attributes-%zu.xml", size));
        Write(manifests.back().utf8_string(), Manifest(size));
        Write(attributes.back().utf8_string(), Attributes(size));
    }
    std::vector<std::vector<double>> manifestTimes(3), attributeTimes(3);
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 3; ++i) {
            manifestTimes[i].push_back(ReadManifest(manifests[i], sizes[i]));
            attributeTimes[i].push_back(ReadAttributes(attributes[i], sizes[i]));
        }
    }
    std::printf("load %.1f\n", BenchStats::LoadAverage());
    for (int i = 0; i < 3; ++i) {
        std::printf("manifest of %7zu files:      median %8.1f ms (%.1f .. %.1f)\n", sizes[i],
                    1000 * BenchStats::Median(manifestTimes[i]), 1000 * BenchStats::Spread(manifestTimes[i], false),
                    1000 * BenchStats::Spread(manifestTimes[i], true));
        std::printf("element of %7zu attributes: median %8.1f ms (%.1f .. %.1f)\n", sizes[i],
                    1000 * BenchStats::Median(attributeTimes[i]), 1000 * BenchStats::Spread(attributeTimes[i], false),
                    1000 * BenchStats::Spread(attributeTimes[i], true));
    }
    std::printf("load %.1f\n", BenchStats::LoadAverage());
    return 0;
}
