/*
 * Runs the signature, delta and patch jobs between named files, opening the inputs with
 * rs_file_open_a and writing each named output through an rs_work_file. rs_work_file_open comes
 * first and rs_work_file_finish receives the job's result, since only a result of 0 lets the work
 * file replace the target.
 */
#include "transfer/rsync/rsync_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "transfer/rsync/rsync_delta.h"
#include "transfer/rsync/rsync_patch.h"
#include "transfer/rsync/rsync_sigfile.h"

int rs_work_file_open(rs_work_file* wf, const char* target) {
  wf->target.clear();
  wf->work.clear();
  // For standard output, target and work stay empty, and rs_work_file_finish then only flushes.
  if (!target || strcmp(target, "-") == 0) {
    wf->f = stdout;
    return 0;
  }
  wf->target = target;
  const size_t slash = wf->target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : wf->target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? wf->target : wf->target.substr(slash + 1);
  // mkstemp: a new name (O_CREAT | O_EXCL, so never through a link), mode 0600.
  std::string work = folder + "." + name + ".XXXXXX";
  const int fd = mkstemp(&work[0]);
  if (fd < 0 || !(wf->f = fdopen(fd, "wb"))) {
    rs_error("Error opening \"%s\" for %s: %s", target, "write", strerror(errno));
    // A descriptor that fdopen could not wrap is closed and its file removed, leaving nothing
    // behind.
    if (fd >= 0) {
      close(fd);
      unlink(work.c_str());
    }
    return RSYNC_IO_ERROR;
  }
  wf->work = work;
  return 0;
}

int rs_work_file_finish(rs_work_file* wf, int result) {
  // With no open file, as after a failed open or a second call, the result passes through
  // unchanged.
  if (!wf->f) return result;
  FILE* f = wf->f;
  wf->f = nullptr;
  if (wf->target.empty()) {
    // Standard output is flushed but not closed, and a failed flush turns only a successful result
    // into 100.
    if (fflush(f) != 0 && result == 0) result = RSYNC_IO_ERROR;
    return result;
  }
  // fsync puts the data on disk before the name points at it, and fclose runs even when the flush
  // failed, so the stream is always released.
  bool written = fflush(f) == 0 && fsync(fileno(f)) == 0;
  written = fclose(f) == 0 && written;
  if (result == 0 && !written) {
    rs_error("error draining buf to file: %s", strerror(errno));
    result = RSYNC_IO_ERROR;
  }
  // The rename happens only while the result is still 0; any failure, earlier or here, removes the
  // work file instead.
  if (result == 0 && rename(wf->work.c_str(), wf->target.c_str()) != 0) {
    rs_error("Error opening \"%s\" for %s: %s", wf->target.c_str(), "write", strerror(errno));
    result = RSYNC_IO_ERROR;
  }
  if (result != 0) unlink(wf->work.c_str());
  return result;
}

namespace {

// The input files of a job, released whatever happens.
struct Inputs {
  FILE* a = nullptr;
  FILE* b = nullptr;
  ~Inputs() {
    if (a) rs_file_release(a);
    if (b) rs_file_release(b);
  }
};

}  // namespace

int rs_signature_file(const char* basis, const char* sig, int block_len, int strong_sum_len, rs_job_stats* stats) {
  Inputs in;
  if (!(in.a = rs_file_open_a(basis, "rb"))) return RSYNC_IO_ERROR;
  rs_work_file out;
  int result = rs_work_file_open(&out, sig);
  // A failed output open returns at once, and the destructor releases the basis.
  if (result != 0) return result;
  result = rs_signature_files(in.a, out.f, block_len, strong_sum_len, stats);
  return rs_work_file_finish(&out, result);
}

int rs_delta_file(const char* sig, const char* new_file, const char* delta, rs_job_stats* stats) {
  Inputs in;
  if (!(in.a = rs_file_open_a(sig, "rb")) || !(in.b = rs_file_open_a(new_file, "rb"))) return RSYNC_IO_ERROR;
  rs_signature_t* signature = nullptr;
  int result = rs_loadsig_files(in.a, &signature, nullptr);
  if (result == 0) result = rs_build_block_index(signature);
  // The output is opened only after the signature has loaded and been indexed, so a bad signature
  // leaves no work file.
  if (result == 0) {
    rs_work_file out;
    result = rs_work_file_open(&out, delta);
    if (result == 0) result = rs_work_file_finish(&out, rs_delta_files(signature, in.b, out.f, stats));
  }
  // Reached on every path past the opening of the inputs.
  rs_signature_free(signature);
  return result;
}

int rs_patch_file(const char* basis, const char* delta, const char* new_file, rs_job_stats* stats) {
  Inputs in;
  if (!(in.a = rs_file_open_a(basis, "rb")) || !(in.b = rs_file_open_a(delta, "rb"))) return RSYNC_IO_ERROR;
  rs_work_file out;
  int result = rs_work_file_open(&out, new_file);
  if (result != 0) return result;
  result = rs_patch_files(in.a, in.b, out.f, stats);
  return rs_work_file_finish(&out, result);
}
