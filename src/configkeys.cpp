/*
 * Gives the configuration entries their stored names; each row of kStrings stands at the position
 * of its own EStringKey value.
 */
#include "src/configkeys.h"

namespace ConfigKey {

const SConfigKey kShowInspector = {0, "ShowInspector"};
const SConfigKey kEnableFileCache = {1, "EnableFileCache"};
const SConfigKey kFileCacheMaxSize = {0, "FileCacheMaxSize"};
const SConfigKey kStrings[StringKeyCount] = {
    {WorkingDir, "WorkingDir"},
    {FileCacheDir, "FileCacheDir"},
};

const char* const kWindowGroup = "/Window";

} // namespace ConfigKey
