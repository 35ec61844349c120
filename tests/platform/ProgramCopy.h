#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Runs the test program at program with only the one test case named by filter, the given
// environment variables added (and its standard error into the file errors, when given); returns
// its wait status, or -1 when it ran past 30 s (it is then killed).
int RunTestProgram(const std::filesystem::path& program, const std::string& filter,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::filesystem::path& errors = {});

// Copies this test program to copy (making its folders), runs the one test case named by filter
// in it with the environment variable set to answer, and returns what the copy wrote to answer;
// "(the copy did not finish)" when it ran past 30 s. Tests use it to see what the program finds
// from its own location, laid out as installed or as a bundle.
std::string RunProgramCopy(const std::filesystem::path& copy, const std::string& filter,
                           const char* variable, const std::filesystem::path& answer);
