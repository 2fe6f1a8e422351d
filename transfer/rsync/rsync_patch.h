#pragma once
// The patch job: rebuilds a new file from a basis and a delta in the librsync
// delta format. The delta is untrusted input: a stream that is cut short ends
// with 103, bad magic with 104, a malformed command (an unknown command byte,
// a negative position or length, a literal longer than the delta job ever
// writes) with 106, and a copy past the end of the basis with 103.
#include <cstdint>
#include <cstdio>

#include "transfer/rsync/rsync_job.h"

// A job named "patch" that reads a delta and writes the new file, taking the
// copied ranges from `copy_cb`.
rs_job_t* rs_patch_job(rs_copy_cb copy_cb, void* copy_arg);
// The copy callback over a basis file (its argument is the FILE*).
int rs_file_copy_cb(void* arg, int64_t pos, size_t* len, void** buf);
// Patches from files; `out`, when given, receives the statistics.
int rs_patch_files(FILE* basis_file, FILE* delta_file, FILE* new_file, rs_job_stats* out);
