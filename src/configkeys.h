#pragma once

// Keys of the program's configuration. Every key lies in the group
// "/Window": restoring the window geometry makes it the current group and
// the other keys are read and written by their bare names after that.
struct SConfigKey
{
    int id;
    const char* name;
};

namespace ConfigKey {

// Flags, stored as integers (> 0 means on).
extern const SConfigKey kShowInspector;
extern const SConfigKey kEnableFileCache;
// Megabytes.
extern const SConfigKey kFileCacheMaxSize;
// Strings, by index (ReadConfigString).
enum EStringKey { WorkingDir = 0, FileCacheDir = 1, StringKeyCount };
extern const SConfigKey kStrings[StringKeyCount];

extern const char* const kWindowGroup;

} // namespace ConfigKey
