#pragma once

#include <wx/string.h>

#include "framework/product/caps.h"

namespace Kolm::Product {

class CProductBase;

// Results of the product factory.
enum ECreateProductResult {
    CreateProductOk = 0,
    CreateProductNotSupported = 1,
    CreateProductOSTooOld = 2,
};

// Picks the product class for an identity. On 0 the new product is in *out
// and belongs to the caller; otherwise *out is null.
int CreateProduct(const SCaps& caps, CProductBase** out);
// A product for a bare model id (OS and build not reported); null when refused.
CProductBase* CreateProductForModel(int modelId);
// The OS range the program supports for a model; false when it has none.
bool GetSupportedOSRange(int modelId, int* minimum, int* maximum);
// The text a refused connection shows; empty for 0. productName stands in for
// the instrument in the "OS too old" text.
wxString CreateProductResultText(int result, const wxString& productName);

} // namespace Kolm::Product
