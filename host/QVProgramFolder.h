// Paths against the running program's folder. The driver catalogue stores its library paths
// relative to that folder, so a program moved together with its drivers finds them again. Both
// directions are purely lexical: the current directory is neither used nor changed.
#pragma once

#include <string>

// The folder of the running executable, with a trailing "/".
std::string QVProgramFolder();
// The path relative to the program folder ("Inteface/ADO/x.so", "../lib/x.so"); a relative path
// is taken as relative to the current directory first. Empty stays empty.
std::string QVRelativeToProgram(const std::string& path);
// A stored path made whole again: a relative one under the program folder, lexically normal.
std::string QVExpandFromProgram(const std::string& stored);
