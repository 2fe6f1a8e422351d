/*
 * Writes and reads the binary block-signature format as job state machines. The signature job
 * writes the header once in sigHeader, then stays in sigGenerate, emitting one record of weak sum
 * and truncated MD5 per block_len bytes until the input ends. The load job checks the header in
 * loadMagic, loadBlockLen and loadStrongLen, then alternates loadWeak and loadStrong per record,
 * appending blocks to the rs_signature_t that rs_loadsig_job handed out. runJob drives either job
 * over files, copies out its statistics and destroys it.
 */
#include "transfer/rsync/rsync_sigfile.h"

#include <cstdlib>
#include <cstring>

#include "transfer/rsync/rsync_sums.h"

void rs_sig_header_bytes(int32_t block_len, int32_t strong_sum_len, unsigned char out[kRsSigHeaderLen]) {
  rs_netint_bytes(kRsSigMagic, 4, out);
  // The lengths go out as unsigned 32-bit values; loadHeaderInt turns them back into signed ones.
  rs_netint_bytes((uint32_t)block_len, 4, out + 4);
  rs_netint_bytes((uint32_t)strong_sum_len, 4, out + 8);
}

int rs_sig_block_bytes(uint32_t weak, const unsigned char* strong, int32_t strong_sum_len,
                       unsigned char out[kRsSigBlockMaxLen]) {
  rs_netint_bytes(weak, 4, out);
  // Only the first strong_sum_len bytes of the sum are kept: with 8, a record is 12 bytes long.
  memcpy(out + 4, strong, (size_t)strong_sum_len);
  return 4 + strong_sum_len;
}

namespace {

// ---- signature job ----

int sigGenerate(rs_job_t* job) {
  if (rs_stop_requested()) return RSYNC_INTERNAL_ERROR;
  size_t len = (size_t)job->block_len;
  const void* block = nullptr;
  // A full block is asked for first.
  int result = rs_scoop_read(job, len, &block);
  // The last block may be shorter; the job ends with the input.
  if (result == RSYNC_INPUT_ENDED) {
    // rs_scoop_read_rest hands out what remains, such as 100 bytes of a 4096-byte block; a length
    // of 0 means the input ended on a block boundary and no record is written.
    result = rs_scoop_read_rest(job, &len, &block);
    if (result == RSYNC_DONE && len == 0) return RSYNC_DONE;
  }
  if (result != RSYNC_DONE) return result;
  unsigned char strong[16];
  // The full 16-byte MD5 is computed; rs_sig_block_bytes keeps only strong_sum_len bytes of it.
  rs_strong_sum(block, (int)len, strong);
  unsigned char bytes[kRsSigBlockMaxLen];
  const int n = rs_sig_block_bytes(rs_weak_sum(block, (int)len), strong, job->strong_sum_len, bytes);
  rs_tube_write(job, bytes, n);
  job->stats.sig_blocks++;
  // The state stays sigGenerate, so each call produces one record.
  return RSYNC_RUNNING;
}

int sigHeader(rs_job_t* job) {
  unsigned char header[kRsSigHeaderLen];
  rs_sig_header_bytes(job->block_len, job->strong_sum_len, header);
  // The header is written once, before any record.
  rs_tube_write(job, header, kRsSigHeaderLen);
  job->statefn = sigGenerate;
  return RSYNC_RUNNING;
}

// ---- load job ----

int loadStrong(rs_job_t* job);

int loadWeak(rs_job_t* job) {
  if (rs_stop_logged()) return RSYNC_INTERNAL_ERROR;
  // Input that ends between records is the normal end of the signature.
  if (rs_input_exhausted(job)) return RSYNC_DONE;
  uint64_t weak = 0;
  const int result = rs_suck_netint(job, &weak, 4);
  if (result != RSYNC_DONE) return result;
  job->weak_sig = (uint32_t)weak;
  job->statefn = loadStrong;
  return RSYNC_RUNNING;
}

int loadStrong(rs_job_t* job) {
  if (rs_stop_logged()) return RSYNC_INTERNAL_ERROR;
  rs_signature_t* sig = job->signature;
  const void* strong = nullptr;
  // The strong part of a record has the length read from the header, 0 to 16 bytes.
  const int result = rs_scoop_read(job, (size_t)sig->strong_sum_len, &strong);
  if (result != RSYNC_DONE) return result;
  // The count must stay within int32_t, since b.i is count + 1.
  if (sig->count == INT32_MAX) return RSYNC_MEM_ERROR;
  // The block array starts with room for 16 and doubles when full.
  const size_t count = (size_t)sig->count;
  // The capacity equals count exactly when count is 0 or a power of two from 16 up: at 16 the
  // array grows to 32, at 32 to 64, and counts 17 to 31 fit without a call.
  if (count == 0 || (count >= 16 && (count & (count - 1)) == 0)) {
    const size_t room = count ? 2 * count : 16;
    void* grown = realloc(sig->block_sigs, room * sizeof(sig_block_t));
    // realloc leaves the old array in place when it fails, so block_sigs still holds the blocks
    // loaded so far.
    if (!grown) {
      rs_fatal("couldn't allocate instance of %s", "sig_block_t");
      return RSYNC_MEM_ERROR;
    }
    sig->block_sigs = static_cast<sig_block_t*>(grown);
  }
  sig_block_t& b = sig->block_sigs[count];
  // Zeroing first leaves the strong-sum bytes past strong_sum_len at 0.
  memset(&b, 0, sizeof b);
  // Positions are 1-based: the first record gets 1, which rs_find_block turns into basis offset 0.
  b.i = sig->count + 1;
  b.weak_sum = job->weak_sig;
  memcpy(b.strong_sum, strong, (size_t)sig->strong_sum_len);
  sig->count++;
  job->stats.sig_blocks++;
  job->statefn = loadWeak;
  return RSYNC_RUNNING;
}

// One 4-byte signed integer of the header, after the stop test.
int loadHeaderInt(rs_job_t* job, int32_t* value) {
  if (rs_stop_logged()) return RSYNC_INTERNAL_ERROR;
  uint64_t v = 0;
  const int result = rs_suck_netint(job, &v, 4);
  *value = (int32_t)(uint32_t)v;
  return result;
}

int loadStrongLen(rs_job_t* job) {
  int32_t len = 0;
  const int result = loadHeaderInt(job, &len);
  if (result != RSYNC_DONE) return result;
  // More than 16 bytes would not fit in strong_sum; 0 means the records carry only a weak sum.
  if (len < 0 || len > 16) {
    rs_error("strong sum length %d is implausible", len);
    return RSYNC_CORRUPT;
  }
  job->strong_sum_len = len;
  // The signature's copy is the one loadStrong reads records by and rs_find_block compares with.
  job->signature->strong_sum_len = len;
  job->statefn = loadWeak;
  return RSYNC_RUNNING;
}

int loadBlockLen(rs_job_t* job) {
  int32_t len = 0;
  const int result = loadHeaderInt(job, &len);
  if (result != RSYNC_DONE) return result;
  // A block length of 0 would place every matched block at basis offset 0 in rs_find_block.
  if (len < 1) {
    rs_error("block length of %d is bogus", len);
    return RSYNC_CORRUPT;
  }
  job->block_len = len;
  job->signature->block_len = len;
  job->stats.block_len = len;
  job->statefn = loadStrongLen;
  return RSYNC_RUNNING;
}

int loadMagic(rs_job_t* job) {
  int32_t magic = 0;
  const int result = loadHeaderInt(job, &magic);
  if (result != RSYNC_DONE) return result;
  if ((uint32_t)magic != kRsSigMagic) {
    rs_error("wrong magic number %#10x for signature", (unsigned)magic);
    return RSYNC_BAD_MAGIC;
  }
  job->statefn = loadBlockLen;
  return RSYNC_RUNNING;
}

int runJob(rs_job_t* job, FILE* in, FILE* out, rs_job_stats* stats) {
  // rs_loadsig_files passes the creation result straight in, so null here stands for a failed
  // allocation.
  if (!job) return RSYNC_MEM_ERROR;
  const int result = rs_run_files(job, in, out);
  // The statistics are copied before the job is destroyed, also when it failed.
  if (stats) *stats = job->stats;
  rs_job_destroy(job);
  return result;
}

}  // namespace

rs_job_t* rs_signature_job(int block_len, int strong_sum_len) {
  if (block_len < 1) {
    rs_error("unreasonable block_len %d in signature", block_len);
    return nullptr;
  }
  // The same range loadStrongLen accepts, so a signature written here loads back.
  if (strong_sum_len < 0 || strong_sum_len > 16) {
    rs_error("unreasonable strong_sum_len %d in signature", strong_sum_len);
    return nullptr;
  }
  rs_job_t* job = rs_job_create("signature", sigHeader);
  if (!job) return nullptr;
  job->block_len = block_len;
  job->strong_sum_len = strong_sum_len;
  job->stats.block_len = block_len;
  return job;
}

rs_job_t* rs_loadsig_job(rs_signature_t** sig) {
  // Zeroed, so count starts at 0 and block_sigs at null, which loadStrong's first growth relies
  // on.
  rs_signature_t* s = static_cast<rs_signature_t*>(rs_alloc_zeroed(sizeof(rs_signature_t), "rs_signature_t"));
  if (!s) return nullptr;
  rs_job_t* job = rs_job_create("loadsig", loadMagic);
  // No job holds the signature yet, so it is freed here and *sig is left as it was.
  if (!job) {
    free(s);
    return nullptr;
  }
  job->signature = s;
  *sig = s;
  return job;
}

int rs_signature_files(FILE* old_file, FILE* sig_file, int block_len, int strong_sum_len, rs_job_stats* out) {
  rs_job_t* job = rs_signature_job(block_len, strong_sum_len);
  // Repeats rs_signature_job's checks to tell a rejected parameter from a failed allocation when
  // it returns null.
  const bool usable = block_len >= 1 && strong_sum_len >= 0 && strong_sum_len <= 16;
  if (!job) return usable ? RSYNC_MEM_ERROR : RSYNC_PARAM_ERROR;
  return runJob(job, old_file, sig_file, out);
}

int rs_loadsig_files(FILE* sig_file, rs_signature_t** sig, rs_job_stats* out) {
  *sig = nullptr;
  return runJob(rs_loadsig_job(sig), sig_file, nullptr, out);
}
