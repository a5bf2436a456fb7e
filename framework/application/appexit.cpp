#include "framework/application/appexit.h"

#include <algorithm>
#include <vector>

namespace Kolm {
namespace {

std::vector<CAppExit*>& Hooks()
{
    // Never destroyed: static hooks may be destroyed after this list would be.
    static std::vector<CAppExit*>* hooks = new std::vector<CAppExit*>;
    return *hooks;
}

} // namespace

CAppExit::CAppExit()
{
    Hooks().push_back(this);
}

CAppExit::~CAppExit()
{
    std::vector<CAppExit*>& hooks = Hooks();
    std::replace(hooks.begin(), hooks.end(), this, static_cast<CAppExit*>(nullptr));
}

void CAppExit::RunAll()
{
    std::vector<CAppExit*>& hooks = Hooks();
    for (size_t i = 0; i < hooks.size(); ++i) {
        CAppExit* hook = hooks[i];
        if (hook) {
            hooks[i] = nullptr; // once only, even if the hook re-enters
            hook->OnAppExit();
        }
    }
    hooks.clear();
}

int CAppExit::GetCount()
{
    const std::vector<CAppExit*>& hooks = Hooks();
    return static_cast<int>(std::count_if(hooks.begin(), hooks.end(), [](const CAppExit* h) { return h != nullptr; }));
}

} // namespace Kolm
