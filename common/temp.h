// Every temporary file of a run: the one in an output's folder that takes the
// output's place once complete, and the scratch file under TMPDIR (else /tmp)
// that tulm places a table in when its output cannot seek, with the copying
// out of either.
// Needs: nothing. Time: O(1) system calls; CopyBytes O(length).
// Memory: O(1); CopyBytes a MiB.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace common {

// The folder of a path ("." for a bare name), and the name in it.
std::string FolderOf(const std::string& path);
std::string LeafOf(const std::string& path);

// A temporary in the folder of final (a path with symlinks resolved) that
// carries the mode bits and owner st gives: unnamed where the file system
// allows (O_TMPFILE), else a new hidden name ".leaf.XXXXXX" beside final,
// returned in hidden. -1 with the reason in why when none can be had or the
// owner cannot be carried ("cannot make a temporary file in DIR: Too many
// open files"); nothing is then left behind.
int TempBeside(const std::string& final, const struct stat& st, std::string& hidden,
               std::string& why);

// Links the unnamed temporary fd in under a hidden name beside final, not
// yet taken; the name, or "" with err set when the folder takes none.
std::string NameTemp(int fd, const std::string& final, int& err);

// An unnamed scratch file under TMPDIR, else /tmp; -1 with the refusal in
// why ("cannot make a temporary file in DIR: ...").
int Scratch(std::string& why);

// Copies src from its start into dst: length bytes, or all of it when
// length < 0. tick, when given, is told the bytes copied after each block.
// 0, or the errno of the failure (EIO when src ends early).
int CopyBytes(int src, int dst, std::int64_t length, void (*tick)(double done) = nullptr);

}  // namespace common
