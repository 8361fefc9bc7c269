// The command line.
#pragma once

#include <string>

#include "platform/platform.h"

enum class OptionsResult { Run, Help, Version, Error };

// Fills options from argv; on Error, error says what was wrong.
OptionsResult ParseOptions(int argc, char** argv, PlatformOptions& options, std::string& error);

// Usage of every option, for --help and after an error.
std::string Usage(const char* program);
