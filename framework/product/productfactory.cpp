#include "framework/product/productfactory.h"

#include "framework/product/generic.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"

namespace Kolm::Product {

// The product table: one row per model id.
//   X(model id, factory entry, OS range entry or NoOSRange, keyboard variant
//     used when the model is built without an instrument)
// A factory entry is int(const SCaps&, CProductBase**); an OS range entry is
// bool(int modelId, int* min, int* max). Both are declared from the row.
#define ORVANNE_PRODUCT_TABLE(X)                                                                                       \
    X(3, CreateTolvarProduct, GetTolvarOSRange, 0)                                                                     \
    X(5, CreateMirrelProduct, NoOSRange, 0)                                                                            \
    X(7, CreateQuennel3Product, GetQuennel3OSRange, 0)                                                                 \
    X(8, CreateTolvarProduct, GetTolvarOSRange, 0)                                                                     \
    X(9, CreateZ2Product, NoOSRange, 0)                                                                                \
    X(11, CreateQuennel3HPProduct, NoOSRange, 0)                                                                       \
    X(12, CreateZ2DProduct, NoOSRange, 0)                                                                              \
    X(32, CreateDorrinProduct, NoOSRange, 0)                                                                           \
    X(33, CreateTolvar2Product, NoOSRange, 0)                                                                          \
    X(34, CreateDorrin2Product, NoOSRange, 0)                                                                          \
    X(35, CreateQuennel4Product, NoOSRange, 1)                                                                         \
    X(36, CreateHarvin4Product, GetHarvin4OSRange, 0)                                                                  \
    X(37, CreateHarvinA1Product, NoOSRange, 0)                                                                         \
    X(38, CreateTolvar3Product, NoOSRange, 0)                                                                          \
    X(39, CreateQuennel5Product, NoOSRange, 0)                                                                         \
    X(40, CreateDorrin3Product, NoOSRange, 0)                                                                          \
    X(41, CreateQuennel6Product, NoOSRange, 0)                                                                         \
    X(42, CreateDorrin4Product, NoOSRange, 0)                                                                          \
    X(43, CreateKellanProduct, NoOSRange, 0)                                                                           \
    X(44, CreateMirrel2Product, NoOSRange, 0)                                                                          \
    X(45, CreateDorrin5Product, NoOSRange, 0)                                                                          \
    X(46, CreateTolvar4Product, NoOSRange, 0)

namespace {

using CreateEntry = int (*)(const SCaps&, CProductBase**);
using RangeEntry = bool (*)(int, int*, int*);

// The member order must match the initializer in ORVANNE_ROW, which fills the fields by position.
struct SProductRow
{
    int modelId;
    CreateEntry create;
    RangeEntry range;
    int defaultVariant;
};

} // namespace

// Marks a row whose OS range comes from building the product.
bool NoOSRange(int, int*, int*)
{
    // The output pointers are left alone. GetSupportedOSRange compares against this function's
    // address and takes another path, so the result is not used there.
    return false;
}

// Entries are declared at namespace level, not in the unnamed namespace, so that they refer to
// functions defined in other source files. NoOSRange is outside it for the same reason: the table
// declares it again here.
#define ORVANNE_DECLARE_ENTRY(id, create, range, variant)                                                              \
    int create(const SCaps&, CProductBase**);                                                                          \
    bool range(int, int*, int*);
// Several rows name the same function, such as CreateTolvarProduct for models 3 and 8; repeating
// an identical declaration is allowed. An entry without a definition shows up only when linking.
ORVANNE_PRODUCT_TABLE(ORVANNE_DECLARE_ENTRY)
#undef ORVANNE_DECLARE_ENTRY

namespace {

#define ORVANNE_ROW(id, create, range, variant) {id, &create, &range, variant},
// The rows keep the table's order, but nothing depends on it as long as model ids are unique.
const SProductRow kProducts[] = {ORVANNE_PRODUCT_TABLE(ORVANNE_ROW)};
#undef ORVANNE_ROW

const SProductRow* FindRow(int modelId)
{
    // A linear scan in which the first match wins, so a second row with the same id would have no
    // effect. The returned pointer refers to static data and must not be deleted.
    for (const SProductRow& row : kProducts)
        if (row.modelId == modelId)
            return &row;
    return nullptr;
}

SCaps BareCaps(int modelId)
{
    SCaps caps;
    caps.modelId = modelId;
    // A create entry can therefore be called with no OS version or build known, and has to cope
    // with kNotReported.
    caps.osVersion = kNotReported;
    caps.osBuild = kNotReported;
    caps.fileTransferVersion = 0;
    const SProductRow* row = FindRow(modelId);
    // Model 35 gets variant 1 here; the other rows, and ids without a row, get 0.
    caps.keyboardVariant = row ? row->defaultVariant : 0;
    return caps;
}

} // namespace

int CreateProduct(const SCaps& caps, CProductBase** out)
{
    CProductBase* product = nullptr;
    int result = CreateProductNotSupported;
    // The generic product is considered only when there is no row. A listed model whose entry
    // refuses, for example because its OS is too old, keeps that result and does not become
    // generic.
    if (const SProductRow* row = FindRow(caps.modelId)) {
        result = row->create(caps, &product);
        if (result != CreateProductOk) {
            // An entry may have stored an object before refusing. Deleting and clearing it keeps
            // the promise that *out is null on failure; deleting null does nothing.
            delete product;
            product = nullptr;
        }
    } else if (AllowsGenericProduct()) {
        product = new CGeneric(caps);
        result = CreateProductOk;
    }
    // With a null out the caller wants only the result code, so the product just built is deleted
    // instead of leaking.
    if (out)
        *out = product;
    else
        delete product;
    return result;
}

CProductBase* CreateProductForModel(int modelId)
{
    CProductBase* product = nullptr;
    // The result code is dropped; the null left by a refusal is what tells the caller. An id
    // without a row can still give a generic product when those are allowed.
    CreateProduct(BareCaps(modelId), &product);
    return product;
}

bool GetSupportedOSRange(int modelId, int* minimum, int* maximum)
{
    const SProductRow* row = FindRow(modelId);
    // Models 3, 7, 8 and 36 have a range entry and are answered without building a product. Both
    // pointers go to the entry unchanged.
    if (row && row->range != &NoOSRange)
        return row->range(modelId, minimum, maximum);
    // Otherwise the range is read from a temporary product. On a refusal the outputs stay
    // untouched, and either pointer may be null if the caller needs just one bound.
    CProductBase* product = CreateProductForModel(modelId);
    if (!product)
        return false;
    if (minimum)
        *minimum = product->GetMinOSVersion();
    if (maximum)
        *maximum = product->GetMaxOSVersion();
    // The range values have been copied out, so the temporary can go; the virtual destructor makes
    // deleting it through the base pointer correct.
    delete product;
    return true;
}

wxString CreateProductResultText(int result, const wxString& productName)
{
    // productName is used only in the "OS too old" text. Codes outside the enum, which a create
    // entry could return as a plain int, get the unknown error text.
    switch (result) {
    case CreateProductOk: return wxString();
    case CreateProductNotSupported:
        return wxT("Connected product is not supported. Please check about box for supported products.");
    case CreateProductOSTooOld:
        return wxString::Format(wxT("The OS version of the connected %s is not supported.\n\nPlease check about box "
                                    "for supported OS versions."),
                                productName);
    default: return wxT("Unable to connect product. Unknown error.");
    }
}

} // namespace Kolm::Product
