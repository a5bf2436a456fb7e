/*
 * Checks that a local file reports its bank and location as the connected instrument lays them
 * out, and that the instrument decides which sample files count as dependencies. Both tests work
 * on the one current product set through SetCurrentProduct. It has to be set before a file is
 * created and its metadata read, because the conversion uses the product that is current then. The
 * files are written to a temporary folder once and read again under different products.
 */
#include <gtest/gtest.h>

#include "framework/filemodel/localfile.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "models_fixture.h"
#include "product_fixture.h"

using namespace Kolm::Product;
using Kolm::FileManager::CLocalFile;
using Kolm::FileManager::CLocalFilePtr;

namespace {

// Every product of these tests runs OS 1.50 build 300.
SCaps Caps(int model, int ft)
{
    return ModelsTest::Caps(model, 150, 300, ft);
}

} // namespace

// Local files are opened through the current product's converter, so the bank
// and location they report are the instrument's.
TEST(LocalFileConversion, CurrentProductMovesBankAndLocation)
{
    ProductTest::CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::vector<uint8_t> empty(4, 0);
    // upper.vh4p stores bank 0, location 60. Under ft 8 it reads as bank 1, location 10 (60 - 50),
    // while ft 7 leaves it alone and turns second.vh4p, bank 1 location 10, into 1 * 50 + 10 = 60
    // in bank 0.
    ASSERT_TRUE(
        ProductTest::WriteBytes(dir.File(wxT("upper.vh4p")), ProductTest::Container("vh4p", 0, 60, 100, empty)));
    ASSERT_TRUE(
        ProductTest::WriteBytes(dir.File(wxT("second.vh4p")), ProductTest::Container("vh4p", 1, 10, 100, empty)));
    ASSERT_TRUE(ProductTest::WriteBytes(dir.File(wxT("plain.vh4p")), std::vector<uint8_t>(64, 'x')));
    // The container stores bank 0, but with no product the bank reported is 9, from the sound file
    // inside it; the location 7 still comes from the container.
    ASSERT_TRUE(ProductTest::WriteBytes(dir.File(wxT("grand.vpno")),
                                        ProductTest::Container("vpno", 0, 7, -1, ProductTest::SoundFile(9, 0))));
    ASSERT_TRUE(ProductTest::WriteBytes(dir.File(wxT("raw.vpno")), ProductTest::SoundFile(9, 4)));

    struct Case
    {
        const char* label;
        int model; // 0: a refused connection, no product
        int ft;
        const char* file;
        int bank;
        int location;
    };
    const Case cases[] = {
        {"harvin ft8 upper half", 36, 8, "upper.vh4p", 1, 10},
        {"harvin ft7 upper half stays", 36, 7, "upper.vh4p", 0, 60},
        {"harvin ft7 second bank", 36, 7, "second.vh4p", 0, 60},
        {"harvin ft7 plain file stays unplaced", 36, 7, "plain.vh4p", -1, -1},
        {"harvin ft8 plain file stays unplaced", 36, 8, "plain.vh4p", -1, -1},
        {"kellan piano container", 43, 10, "grand.vpno", 5, 7},
        // A raw sound file carries the sound type, which the Kellan leaves alone.
        {"kellan raw sound file", 43, 10, "raw.vpno", 9, 3},
        {"no product", 0, 0, "grand.vpno", 9, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.model == 0) {
            // Model 999 is refused and leaves no current product, so the Kellan of the row before
            // cannot affect this one.
            ASSERT_EQ(SetCurrentProduct(Caps(999, 8)), 1);
            ASSERT_EQ(GetCurrentProduct(), nullptr);
        } else {
            ASSERT_EQ(SetCurrentProduct(Caps(c.model, c.ft)), 0);
        }
        CLocalFilePtr file = CLocalFile::Create(dir.File(c.file));
        int status = -1;
        Kolm::FileStream::CMetaData* meta = file->GetMetaData(&status);
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(meta->GetBank(), c.bank);
        EXPECT_EQ(meta->GetLocation(), c.location);
    }
}

TEST(LocalFileConversion, DependencyFilesOfTheKellan)
{
    ASSERT_EQ(SetCurrentProduct(Caps(43, 10)), 0);
    CProductBase* kellan = GetCurrentProduct();
    ASSERT_NE(kellan, nullptr);
    // The Kellan goes by the extension, which has to match in full: vsmp3 is refused.
    EXPECT_TRUE(kellan->IsDependencyFileSupported(CLocalFile::Create(wxT("/nowhere/strings.vsmp"))));
    EXPECT_FALSE(kellan->IsDependencyFileSupported(CLocalFile::Create(wxT("/nowhere/strings.vsmp3"))));
    EXPECT_FALSE(kellan->IsDependencyFileSupported(CLocalFilePtr()));
    ASSERT_EQ(SetCurrentProduct(Caps(36, 8)), 0);
    EXPECT_FALSE(GetCurrentProduct()->IsDependencyFileSupported(CLocalFile::Create(wxT("/nowhere/strings.vsmp"))));
}
