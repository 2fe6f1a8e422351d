/*
 * Applies a delta stream to a basis through state functions: each does one step, sets job->statefn
 * to the next and returns RSYNC_RUNNING to go on, or a blocked, done or error code. patchHeader
 * checks the 4-byte magic, then patchCmdByte reads a command byte and, when the command has
 * parameter bytes, patchParams reads them. patchRun then ends the job, hands a literal to
 * rs_tube_copy, or records a basis range for patchCopy. patchCopy pulls that range through copy_cb
 * into the output over as many calls as it needs, then returns to patchCmdByte.
 */
#include "transfer/rsync/rsync_patch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "transfer/rsync/rsync_delta.h"

namespace {

// Declared ahead because patchCopy and patchRun both return to it.
int patchCmdByte(rs_job_t* job);

int patchCopy(rs_job_t* job) {
  if (rs_stop_logged()) return RSYNC_INTERNAL_ERROR;
  // A finished range goes back to reading commands, and so does a COPY of length 0, which passes
  // straight through here.
  if (job->basis_len == 0) {
    job->statefn = patchCmdByte;
    return RSYNC_RUNNING;
  }
  rs_stream_t* s = job->stream;
  // At most what remains of the range and what fits in the output: with 1000 bytes left and 300
  // free, 300 are asked for and the rest comes on later calls.
  const size_t want = (size_t)std::min<uint64_t>((uint64_t)job->basis_len, s->avail_out);
  // No output space is left, so the caller must drain the output and call again.
  if (want == 0) return RSYNC_BLOCKED;
  // The callback reads straight into the output space, or hands out bytes of
  // its own, which are copied there.
  void* buf = s->next_out;
  size_t len = want;
  const int result = job->copy_cb(job->copy_arg, job->basis_pos, &len, &buf);
  if (result != RSYNC_DONE) return result;
  // A callback that returns no bytes ends the job as a stream cut short.
  if (len == 0) return RSYNC_INPUT_ENDED;
  if (len > want) return RSYNC_INTERNAL_ERROR;
  if (buf != s->next_out) memcpy(s->next_out, buf, len);
  // Output, position and remaining length move together, so the next call resumes exactly where
  // this one stopped.
  s->next_out += len;
  s->avail_out -= (uint32_t)len;
  job->stats.out_bytes += (int64_t)len;
  job->basis_pos += (int64_t)len;
  job->basis_len -= (int64_t)len;
  return RSYNC_RUNNING;
}

int patchRun(rs_job_t* job) {
  if (rs_stop_requested()) return RSYNC_INTERNAL_ERROR;
  const rs_prototab_ent* e = job->cmd;
  switch (e->kind) {
    case RS_KIND_END:
      return RSYNC_DONE;
    case RS_KIND_LITERAL: {
      const int64_t len = job->param1;
      // The delta job never writes a literal longer than its output buffer.
      if (len < 0 || (uint64_t)len > kRsOutBufLen) {
        rs_error("invalid length=%.0f on LITERAL command", (double)len);
        return RSYNC_CORRUPT;
      }
      rs_trace("LITERAL(length=%.0f)", (double)len);
      job->stats.lit_cmds++;
      job->stats.lit_bytes += len;
      // The command bytes count the opcode plus its parameter bytes.
      job->stats.lit_cmdbytes += 1 + e->len_1;
      rs_tube_copy(job, (uint64_t)len);
      job->statefn = patchCmdByte;
      return RSYNC_RUNNING;
    }
    case RS_KIND_COPY: {
      if (rs_stop_logged()) return RSYNC_INTERNAL_ERROR;
      const int64_t where = job->param1, len = job->param2;
      // rs_check_copy gives 0 for an acceptable position and length, otherwise the code the job
      // ends with.
      if (const int bad = rs_check_copy(where, len)) return bad;
      rs_trace("COPY(where=%.0f, len=%.0f)", (double)where, (double)len);
      job->stats.copy_cmds++;
      job->stats.copy_bytes += len;
      job->stats.copy_cmdbytes += 1 + e->len_1 + e->len_2;
      // Only the range is recorded here; patchCopy does the reading.
      job->basis_pos = where;
      job->basis_len = len;
      job->statefn = patchCopy;
      return RSYNC_RUNNING;
    }
    default:
      // Any kind other than END, LITERAL and COPY makes the stream corrupt.
      rs_error("bogus command 0x%02x", job->op);
      return RSYNC_CORRUPT;
  }
}

int patchParams(rs_job_t* job) {
  const rs_prototab_ent* e = job->cmd;
  const void* p = nullptr;
  // Both parameters come from one read of len_1 + len_2 bytes: param1 from the first len_1, param2
  // from the rest, or 0 when the command has one parameter.
  const int result = rs_scoop_read(job, (size_t)(e->len_1 + e->len_2), &p);
  if (result != RSYNC_DONE) return result;
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  // Parameters are read as signed: one with the top bit set is negative.
  job->param1 = (int64_t)rs_netint_value(bytes, e->len_1);
  job->param2 = e->len_2 ? (int64_t)rs_netint_value(bytes + e->len_1, e->len_2) : 0;
  job->statefn = patchRun;
  return RSYNC_RUNNING;
}

int patchCmdByte(rs_job_t* job) {
  if (rs_stop_requested()) return RSYNC_INTERNAL_ERROR;
  const void* p = nullptr;
  const int result = rs_scoop_read(job, 1, &p);
  if (result != RSYNC_DONE) return result;
  job->op = *static_cast<const unsigned char*>(p);
  // The command byte indexes the prototype table, which supplies the kind and the parameter
  // widths.
  job->cmd = &rs_prototab()[job->op];
  rs_trace("got command %#04x (%s)", job->op, rs_op_kind_name(job->cmd->kind));
  // A command with no parameter bytes takes its value from the table's immediate field, so
  // patchParams is skipped.
  if (job->cmd->len_1 == 0) {
    job->param1 = job->cmd->immediate;
    job->param2 = 0;
    job->statefn = patchRun;
  } else {
    job->statefn = patchParams;
  }
  return RSYNC_RUNNING;
}

int patchHeader(rs_job_t* job) {
  uint64_t magic = 0;
  const int result = rs_suck_netint(job, &magic, 4);
  if (result != RSYNC_DONE) return result;
  if ((uint32_t)magic != kRsDeltaMagic) {
    rs_error("got magic number %#x rather than expected value %#x", (unsigned)magic, kRsDeltaMagic);
    return RSYNC_BAD_MAGIC;
  }
  rs_trace("got patch magic %#x", (unsigned)magic);
  job->statefn = patchCmdByte;
  return RSYNC_RUNNING;
}

}  // namespace

// The job starts in patchHeader; copy_cb and copy_arg serve every COPY range.
rs_job_t* rs_patch_job(rs_copy_cb copy_cb, void* copy_arg) {
  rs_job_t* job = rs_job_create("patch", patchHeader);
  if (!job) return nullptr;
  job->copy_cb = copy_cb;
  job->copy_arg = copy_arg;
  return job;
}

int rs_file_copy_cb(void* arg, int64_t pos, size_t* len, void** buf) {
  FILE* f = static_cast<FILE*>(arg);
  // Each call seeks first, so ranges may be asked for in any order.
  if (fseeko(f, (off_t)pos, SEEK_SET) != 0) {
    rs_error("seek failed: %s", strerror(errno));
    return RSYNC_IO_ERROR;
  }
  // Reads straight into the space patchCopy offered; a short read is enough, since patchCopy asks
  // again for the rest.
  const size_t got = fread(*buf, 1, *len, f);
  // Zero bytes is an error either way: a failed read, or a range beyond the end of the basis.
  if (got == 0) {
    if (ferror(f)) {
      rs_error("read error: %s", strerror(errno));
      return RSYNC_IO_ERROR;
    }
    rs_error("unexpected eof on fd%d", fileno(f));
    return RSYNC_INPUT_ENDED;
  }
  *len = got;
  return RSYNC_DONE;
}

int rs_patch_files(FILE* basis_file, FILE* delta_file, FILE* new_file, rs_job_stats* out) {
  rs_job_t* job = rs_patch_job(rs_file_copy_cb, basis_file);
  if (!job) return RSYNC_MEM_ERROR;
  const int result = rs_run_files(job, delta_file, new_file);
  // The statistics are copied even when the job failed, before the job is freed.
  if (out) *out = job->stats;
  rs_job_destroy(job);
  return result;
}
