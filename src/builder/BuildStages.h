// What the build stages share: the writable check made before a stage writes to the object
// file, the end of a build whose writes did not reach the object file, and the refusal of a
// stage that this build of the program does not have yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class iResFile;

// Ends the build with "object file <path> is read-only" when
// the object file was opened read-only.
void CheckWritable(iResFile* file);

// Ends the build with "could not write object file <path>: <reason>": something the build
// meant to store was not taken or written by the object file. The path is the current
// builder's object file (left out when no build runs); the reason is the open object file's
// kept failure where it has one (the error carries that failure, and a damaged file's words
// go on with where it is damaged), else a read of it that the host refused, else `error`.
[[noreturn]] void ThrowObjectFileError(int32_t error);
// ThrowObjectFileError(error) unless `error` is 0.
void CheckObjectFileWrite(int32_t error);

// What the object file's path `path` stands for and exists, in this order: the path itself,
// and the parts of a standard file set with that base path (`path`.iff, .spf and .dir). With
// `folders` false, only those that are files.
std::vector<std::string> ObjectFileParts(const std::string& path, bool folders);

// `text` with the letters A-Z made lower case: paths are found whatever their case.
std::string LowerCase(std::string text);

// Ends the build with "<option>: this stage is not built yet" (never a silent success).
[[noreturn]] void StageNotBuilt(const char* option);
