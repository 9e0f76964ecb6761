// Files in the user's own temporary folder ($TMPDIR, else /tmp), each with a name no other file has,
// made so that nothing else can have opened or planted it first. For diagnostic dumps and scratch
// files; the caller closes the stream and removes the file when it is no longer wanted.
#pragma once

#include <cstdio>
#include <string>

// Creates "<stem>-XXXXXX<suffix>" (the X's made unique) for writing in binary; the stream, with the
// file's full name in `path` when given, or null when it cannot be made. `stem` keeps only letters,
// digits, '-' and '_'.
std::FILE* CreateUserTempFile(const char* stem, const char* suffix, std::string* path);
