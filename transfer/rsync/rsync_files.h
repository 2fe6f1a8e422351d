#pragma once
// The engine's jobs between named files, as the command-line front end runs
// them. A name of "-" (or none) is standard input, or standard output for
// what is written. A named output is written under a temporary name in its
// own folder and renamed onto its name only when the job ends with 0, so it
// holds its old content or the complete new one, never a part; after a
// failure the temporary file is gone.
#include <cstdio>
#include <string>

#include "transfer/rsync/rsync_job.h"

struct rs_work_file {
  std::string target;  // empty: standard output
  std::string work;
  FILE* f = nullptr;
};

// 0, or 100 when no work file can be made in the target's folder (logged).
int rs_work_file_open(rs_work_file* wf, const char* target);
// Flushes and closes the work file and, when `result` is 0 and that went
// well, renames it onto the target; removes it otherwise. Returns `result`,
// or 100 when the file could not be completed.
int rs_work_file_finish(rs_work_file* wf, int result);

int rs_signature_file(const char* basis, const char* sig, int block_len, int strong_sum_len, rs_job_stats* stats);
// Loads the signature file, builds its block index and writes the delta.
int rs_delta_file(const char* sig, const char* new_file, const char* delta, rs_job_stats* stats);
int rs_patch_file(const char* basis, const char* delta, const char* new_file, rs_job_stats* stats);
