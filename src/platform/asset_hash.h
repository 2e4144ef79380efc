#pragma once
#include <cstdint>
#include <string>

// A hash of the ten data files' bytes, read by name from the working
// directory, in a fixed order: two games with the same hash draw and play the
// same. False, with the file that could not be read, when one is missing.
bool hash_asset_files(uint64_t &hash, std::string &error);
