// File paths as the user typed them. The Linux launcher hands plughost
// Windows paths (Z:\tmp\...) and tells it, in the environment variable
// PLUGHOST_TYPED_PATHS, what each one was on the command line, so messages
// and summaries can show the user's own spelling. Portable.
#pragma once

#include <string>

// Takes the launcher's table: pairs of lines, the path plughost received,
// then the path as typed. Null or empty: every path is shown as received.
void setTypedPaths(const char* table);
// `path` as the user typed it (itself when the launcher did not translate it).
std::string shownPath(const std::string& path);
// `message` with every translated path in it replaced by the typed one.
std::string withTypedPaths(const std::string& message);

// Why a file could not be opened for reading, from the errno of the failed
// open and what is at `path`: "it is a folder, not a file" (which Windows
// reports as a denied access), else the system's words.
std::string openProblem(const std::string& path, int error);
