#pragma once

#include <filesystem>
#include <string>

// Copies this test program to copy (making its folders), runs the one test case named by filter
// in it with the environment variable set to answer, and returns what the copy wrote to answer;
// "(the copy did not finish)" when it ran past 30 s. Tests use it to see what the program finds
// from its own location, laid out as installed or as a bundle.
std::string RunProgramCopy(const std::filesystem::path& copy, const std::string& filter,
                           const char* variable, const std::filesystem::path& answer);
