#pragma once

#include <string>

namespace Kolm::Codec {

// The oldest format types store no names; they are taken from the file name.
void NormalizeSampleFileName(std::string& name);

// Splits a sample file name into up to three parts and a version. Outputs
// that are not found keep what the caller put in them. Always true.
bool ParseSampleFileName(const std::string& fileName, std::string& part1, std::string& part2, std::string& part3,
                         int& major, int& minor);

} // namespace Kolm::Codec
