/*
 * Turns the new file into a delta against a signature through a chain of job states. deltaHeader
 * writes the magic and picks deltaSlack when the block length is 0, else deltaScan, which slides a
 * block-length window over the scoop and rolls its weak sum one byte at a time. At end of input,
 * deltaFlush scans the shrinking tail and deltaEnd writes the END byte. Matches gather in
 * basis_pos and basis_len, and missed bytes in scoop_pos, so adjacent matches merge into one COPY
 * and a run of misses becomes one LITERAL. Each state works only while the tube is idle, so queued
 * commands and literal copies drain before more are produced.
 */
#include "transfer/rsync/rsync_delta.h"

#include <cstring>

namespace {

// Builds the command table: 0 is END, 0x01 to 0x40 are literals whose length is the byte itself,
// 0x41 to 0x44 are literals with a 1, 2, 4 or 8-byte length, 0x45 to 0x54 are copies with every
// pair of position and length widths, and the rest are reserved.
struct ProtoTable {
  rs_prototab_ent e[256];
  ProtoTable() {
    e[0] = {RS_KIND_END, 0, 0, 0};
    for (int b = 0x01; b <= 0x40; b++) e[b] = {RS_KIND_LITERAL, b, 0, 0};
    const int widths[4] = {1, 2, 4, 8};
    for (int k = 0; k < 4; k++) e[0x41 + k] = {RS_KIND_LITERAL, 0, widths[k], 0};
    // c / 4 picks the position width and c % 4 the length width: a position of 70000 (width 4,
    // index 2) with a length of 300 (width 2, index 1) gives 0x45 + 8 + 1 = 0x4E.
    for (int c = 0; c < 16; c++) e[0x45 + c] = {RS_KIND_COPY, 0, widths[c / 4], widths[c % 4]};
    for (int b = 0x55; b <= 0xFF; b++) e[b] = {RS_KIND_RESERVED, 0, 0, 0};
  }
};

// Maps widths 1, 2 and 4 to 0, 1 and 2; any other width gives 3, the 8-byte slot.
int widthIndex(int width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }

// Always uses the forms with a length parameter, never the immediate ones: a 300-byte run has
// width 2, which gives command 0x42 and 3 counted command bytes.
void emitLiteralCmd(rs_job_t* job, uint32_t len) {
  const int w = rs_int_width(len);
  const unsigned char cmd = (unsigned char)(0x41 + widthIndex(w));
  rs_tube_write(job, &cmd, 1);
  rs_squirt_netint(job, len, w);
  job->stats.lit_cmds++;
  job->stats.lit_bytes += len;
  job->stats.lit_cmdbytes += 1 + w;
}

void emitCopyCmd(rs_job_t* job, uint64_t where, uint64_t len) {
  const int wp = rs_int_width(where), wl = rs_int_width(len);
  const unsigned char cmd = (unsigned char)(0x45 + 4 * widthIndex(wp) + widthIndex(wl));
  rs_tube_write(job, &cmd, 1);
  rs_squirt_netint(job, where, wp);
  rs_squirt_netint(job, len, wl);
  job->stats.copy_cmds++;
  job->stats.copy_bytes += len;
  job->stats.copy_cmdbytes += 1 + wp + wl;
}

// Drops the scanned bytes from the scoop; only while no literal waits there.
void dropScanned(rs_job_t* job) {
  // Moving scoop_next over the scanned bytes consumes them without output, which is right only for
  // bytes a COPY already stands for.
  job->scoop_next += job->scoop_pos;
  job->scoop_avail -= job->scoop_pos;
  job->scoop_pos = 0;
}

// A pending match becomes one COPY; pending missed bytes become one LITERAL,
// copied through from the scoop.
void flushPending(rs_job_t* job) {
  if (job->basis_len) {
    rs_trace("matched %.0f bytes at %.0f!", (double)job->basis_len, (double)job->basis_pos);
    emitCopyCmd(job, (uint64_t)job->basis_pos, (uint64_t)job->basis_len);
    job->basis_len = 0;
    dropScanned(job);
  } else if (job->scoop_pos > 0) {
    rs_trace("got %ld bytes of literal data", (long)job->scoop_pos);
    // The literal bytes stay in the scoop at scoop_next, and the tube copies them out from there,
    // consuming them; that is why scoop_pos simply returns to 0.
    emitLiteralCmd(job, job->scoop_pos);
    rs_tube_copy(job, job->scoop_pos);
  }
  job->scoop_pos = 0;
}

void appendMatch(rs_job_t* job, int64_t where, int64_t len) {
  // A match that starts where the pending one ends extends it: a pending 2048 bytes at 0 and a new
  // match at 2048 of 2048 become one COPY of 4096 at 0.
  if (job->basis_len && job->basis_pos + job->basis_len == where) {
    job->basis_len += len;
  } else {
    flushPending(job);
    job->basis_pos = where;
    job->basis_len = len;
  }
  job->scoop_pos += (uint32_t)len;
  // Matched bytes are never copied; they can go at once unless a literal
  // still waits in the scoop ahead of them.
  if (job->copy_len == 0) dropScanned(job);
}

void appendMiss(rs_job_t* job) {
  // A miss after a match closes that COPY first, and a literal that reaches kRsOutBufLen bytes is
  // flushed, so no literal run is longer than that.
  if (job->basis_len || job->scoop_pos >= kRsOutBufLen) flushPending(job);
  job->scoop_pos++;
}

// Looks for a signature block at the scan position; true on a match, which
// has then been appended.
bool matchAtScan(rs_job_t* job) {
  const unsigned char* at = job->scoop_next + job->scoop_pos;
  // A count of 0 means the window is empty, at the start or after a match reset it, so the sum is
  // computed afresh over up to block_len bytes, fewer near the end of input.
  if (job->weak_sum.count == 0) {
    uint32_t len = job->scoop_avail - job->scoop_pos;
    if (len > (uint32_t)job->block_len) len = (uint32_t)job->block_len;
    rs_trace("calculate weak sum from scratch length %d", (int)len);
    rs_rolling_update(&job->weak_sum, at, len);
  }
  int64_t where = 0;
  const uint32_t len = job->weak_sum.count;
  // The current window length goes with the digest, so in deltaFlush a window shorter than
  // block_len is looked up as it stands.
  if (rs_find_block(rs_rolling_digest(&job->weak_sum), at, len, job->signature, &job->stats, &where)) {
    appendMatch(job, where, len);
    // The next window starts just past the match and is recomputed on the next call.
    rs_rolling_reset(&job->weak_sum);
    return true;
  }
  return false;
}

int deltaEnd(rs_job_t* job) {
  const unsigned char end = 0;
  rs_tube_write(job, &end, 1);
  return RSYNC_DONE;
}

int deltaFlush(rs_job_t* job) {
  int result = rs_scoop_take_all(job);
  if (result != RSYNC_DONE) return result;
  // At end of input the window no longer slides; each miss rolls its first byte out, shrinking the
  // window until the scoop is scanned.
  while (rs_tube_is_idle(job) && job->scoop_pos < job->scoop_avail) {
    if (!matchAtScan(job)) {
      rs_rolling_rollout(&job->weak_sum, job->scoop_next[job->scoop_pos]);
      appendMiss(job);
    }
    // A stop ends the job with 107 in the middle of the scan.
    if (rs_stop_requested()) return RSYNC_INTERNAL_ERROR;
  }
  if (!rs_tube_is_idle(job)) return RSYNC_RUNNING;
  flushPending(job);
  job->statefn = deltaEnd;
  return RSYNC_RUNNING;
}

int deltaScan(rs_job_t* job) {
  int result = rs_scoop_take_all(job);
  if (result != RSYNC_DONE) return result;
  const uint32_t block_len = (uint32_t)job->block_len;
  // The byte after the window must be held so that rotate can take it in: with 5000 bytes held and
  // a block length of 2048, scanning stops past position 2951 to wait for input or to go on to
  // deltaFlush.
  while (rs_tube_is_idle(job) && job->scoop_pos + block_len < job->scoop_avail) {
    if (rs_stop_requested()) return RSYNC_INTERNAL_ERROR;
    if (!matchAtScan(job)) {
      rs_rolling_rotate(&job->weak_sum, job->scoop_next[job->scoop_pos],
                        job->scoop_next[job->scoop_pos + block_len]);
      appendMiss(job);
    }
  }
  // Output still queued returns RSYNC_RUNNING, so jobWork drains the tube and calls again.
  if (!rs_tube_is_idle(job)) return RSYNC_RUNNING;
  if (job->stream->eof_in) {
    job->statefn = deltaFlush;
    return RSYNC_RUNNING;
  }
  return RSYNC_BLOCKED;
}

// Without blocks: whatever input there is goes out as one literal.
int deltaSlack(rs_job_t* job) {
  rs_stream_t* s = job->stream;
  // Each call announces all the input in hand as one literal, copied straight from the input, so
  // literal lengths follow the sizes of the input chunks.
  if (s->avail_in > 0) {
    emitLiteralCmd(job, s->avail_in);
    rs_tube_copy(job, s->avail_in);
    return RSYNC_RUNNING;
  }
  if (s->eof_in) {
    job->statefn = deltaEnd;
    return RSYNC_RUNNING;
  }
  return RSYNC_BLOCKED;
}

int deltaHeader(rs_job_t* job) {
  // The magic is queued before the signature is checked, so even a failing job has it in the tube.
  rs_squirt_netint(job, kRsDeltaMagic, 4);
  if (job->block_len == 0) {
    rs_trace("block length is zero for this delta; therefore using slack deltas");
    job->statefn = deltaSlack;
    return RSYNC_RUNNING;
  }
  if (!job->signature) {
    rs_error("no signature is loaded into the job");
    return RSYNC_PARAM_ERROR;
  }
  job->statefn = deltaScan;
  return RSYNC_RUNNING;
}

}  // namespace

int rs_check_copy(int64_t where, int64_t len) {
  if (len < 0) {
    rs_error("invalid length=%.0f on COPY command", (double)len);
    return RSYNC_CORRUPT;
  }
  if (where < 0) {
    rs_error("invalid where=%.0f on COPY command", (double)where);
    return RSYNC_CORRUPT;
  }
  return 0;
}

const rs_prototab_ent* rs_prototab() {
  // Built on the first call; a function-local static is initialized only once, even across
  // threads.
  static const ProtoTable table;
  return table.e;
}

const char* rs_op_kind_name(rs_op_kind kind) {
  switch (kind) {
    case RS_KIND_END: return "END";
    case RS_KIND_COPY: return "COPY";
    case RS_KIND_LITERAL: return "LITERAL";
    case RS_KIND_SIGNATURE: return "SIGNATURE";
    case RS_KIND_CHECKSUM: return "CHECKSUM";
    default: return "INVALID";
  }
}

rs_job_t* rs_delta_job(rs_signature_t* sig) {
  if (!sig) return nullptr;
  // Only the signature's lengths are checked here; rs_delta_file builds the block index before a
  // delta runs.
  if (sig->block_len < 0) {
    rs_error("unreasonable block_len %d in signature", sig->block_len);
    return nullptr;
  }
  if (sig->strong_sum_len < 0 || sig->strong_sum_len > 16) {
    rs_error("unreasonable strong_sum_len %d in signature", sig->strong_sum_len);
    return nullptr;
  }
  rs_job_t* job = rs_job_create("delta", deltaHeader);
  if (!job) return nullptr;
  // The job only points at the signature, and rs_job_destroy does not free it, so the signature
  // must outlive the job.
  job->signature = sig;
  job->block_len = sig->block_len;
  job->strong_sum_len = sig->strong_sum_len;
  job->stats.block_len = sig->block_len;
  job->stats.sig_blocks = sig->count;
  return job;
}

int rs_delta_files(rs_signature_t* sig, FILE* new_file, FILE* delta_file, rs_job_stats* out) {
  rs_job_t* job = rs_delta_job(sig);
  if (!job) {
    // A usable signature without a job means the job could not be allocated.
    const bool usable = sig && sig->block_len >= 0 && sig->strong_sum_len >= 0 && sig->strong_sum_len <= 16;
    return usable ? RSYNC_MEM_ERROR : RSYNC_PARAM_ERROR;
  }
  const int result = rs_run_files(job, new_file, delta_file);
  // The statistics are copied out whatever the result, before the job is destroyed.
  if (out) *out = job->stats;
  rs_job_destroy(job);
  return result;
}
